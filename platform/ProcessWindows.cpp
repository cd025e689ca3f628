#include "platform/Process.h"

#include <windows.h>

// After <windows.h>, which they need.
#include <shellapi.h>

#include <vector>

#include "platform/WideText.h"

namespace kivra {

namespace {

// One argument as the C runtime's command-line parser reads it back (backslashes double only
// before a quote).
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring NativePath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return wide;
}

// ShellExecuteW reports success as a value above 32.
bool ShellOpen(const std::wstring& file, const std::wstring& parameters, int show) {
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), nullptr, show);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

std::string ProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return Utf8FromWide(std::wstring_view(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);  // cut off: try a larger buffer
    }
}

// The new process inherits the current directory (the card) and outlives us; ShellExecuteW
// starts it as the shell would, so it is no child we have to wait for.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring parameters;
    for (const std::string& argument : arguments) {
        if (!parameters.empty()) {
            parameters += L' ';
        }
        parameters += QuoteArgument(WideFromUtf8(argument));
    }
    return ShellOpen(NativePath(program), parameters, SW_SHOWDEFAULT);
}

bool OpenWithDefaultApplication(const std::string& path) {
    return !path.empty() && ShellOpen(NativePath(path), L"", SW_SHOWNORMAL);
}

}  // namespace kivra
