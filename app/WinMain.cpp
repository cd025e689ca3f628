// The UPDATE program on Windows: a window program. The application object shows the Win32
// window, or, with --console or where no window can be shown, runs the console front end on the
// console the program was started from.
#include <windows.h>

// After <windows.h>, which they need.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ProgramMain.h"
#include "platform/WideText.h"

namespace {

// A window program started from a console gets no standard streams of its own: take the
// parent's console where there is one. Streams that were handed over (a pipe, a file, Wine's
// terminal) are kept as they are.
void AttachParentConsole() {
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_ERROR_HANDLE) != nullptr) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    FILE* stream = nullptr;
    _wfreopen_s(&stream, L"CONIN$", L"r", stdin);
    _wfreopen_s(&stream, L"CONOUT$", L"w", stdout);
    _wfreopen_s(&stream, L"CONOUT$", L"w", stderr);
}

std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(kivra::Utf8FromWide(words[i]));
    }
    LocalFree(words);
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    AttachParentConsole();
    // The console contract is the same on every OS: UTF-8 text, lines ending in LF.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return kivra::RunProgram(Arguments());
}
