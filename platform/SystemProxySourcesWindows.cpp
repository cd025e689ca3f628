// The proxy sources of Windows: the current user's Internet settings and automatic proxy
// (WinHTTP), WinHTTP's default configuration, and its saved settings in the registry.
#include <windows.h>

// After <windows.h>, which they need.
#include <winhttp.h>

#include <memory>

#include "platform/ProxySources.h"
#include "platform/WideText.h"

namespace kivra {

namespace {

// The key under HKEY_LOCAL_MACHINE whose binary value WinHttpSettingsValue returns as raw bytes,
// without parsing them.
constexpr wchar_t kConnectionsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kWinHttpSettingsValue[] = L"WinHttpSettings";

// Takes over a string WinHTTP allocated, which is released with GlobalFree.
std::u16string TakeString(LPWSTR text) {
    // A null pointer gives an empty string and is not freed; otherwise the text is copied out
    // before GlobalFree releases it, so the result never refers to freed memory.
    std::u16string result = text ? Utf16FromWide(text) : std::u16string();
    if (text) {
        GlobalFree(text);
    }
    return result;
}

class WindowsProxySources : public ProxySources {
  public:
    // The URL is not used, because the user's Internet settings hold for every URL.
    std::optional<UserProxySettings> CurrentUserSettings(std::u16string_view) override {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        // A failed call yields no settings at all, which callers can tell apart from settings that
        // are all empty.
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
            return std::nullopt;
        }
        UserProxySettings settings;
        settings.autoDetect = config.fAutoDetect == TRUE;
        settings.autoConfigUrl = TakeString(config.lpszAutoConfigUrl);
        settings.proxy = TakeString(config.lpszProxy);
        // Every string WinHTTP filled must pass through TakeString so that its buffer is freed,
        // even one the caller never uses.
        TakeString(config.lpszProxyBypass);  // read and discarded
        return settings;
    }

    std::optional<std::u16string> ProxyForUrl(std::u16string_view url, AutoProxyMethod method,
                                              std::u16string_view scriptUrl) override {
        // Each call opens its own session, and it is closed once the lookup has run, whether the
        // lookup succeeded or not.
        const HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session) {
            return std::nullopt;
        }
        // The wide copies must outlive WinHttpGetProxyForUrl, because `options` keeps a pointer
        // into `script`; a unit-by-unit copy is exact because wchar_t is UTF-16 on Windows.
        const std::wstring script(scriptUrl.begin(), scriptUrl.end());
        WINHTTP_AUTOPROXY_OPTIONS options{};
        // Automatic detection asks both DHCP and DNS; any other method runs the script at
        // `scriptUrl`.
        if (method == AutoProxyMethod::AutoDetect) {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        }
        options.fAutoLogonIfChallenged = FALSE;
        const std::wstring target(url.begin(), url.end());
        WINHTTP_PROXY_INFO info{};
        std::optional<std::u16string> result;
        // A failed lookup leaves nullopt; a successful one with no proxy string gives an empty
        // string.
        if (WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) {
            result = TakeString(info.lpszProxy);
            TakeString(info.lpszProxyBypass);
        }
        WinHttpCloseHandle(session);
        return result;
    }

    std::optional<std::u16string> DefaultConfiguration() override {
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetDefaultProxyConfiguration(&info)) {
            return std::nullopt;
        }
        std::u16string proxy = TakeString(info.lpszProxy);
        TakeString(info.lpszProxyBypass);
        return proxy;
    }

    // Looked up at run time: IsWow64Process is missing on the oldest systems, and then the
    // answer is no.
    bool IsWow64() override {
        using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
        const HMODULE kernel = GetModuleHandleW(L"kernel32");
        // Through void*, as the GetProcAddress idiom needs, to another function type.
        const auto isWow64Process =
            kernel ? reinterpret_cast<IsWow64ProcessFunction>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                   : nullptr;
        BOOL wow64 = FALSE;
        return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }

    std::optional<std::vector<uint8_t>> WinHttpSettingsValue(bool wow64) override {
        HKEY key = nullptr;
        // For a 32-bit process on 64-bit Windows, KEY_WOW64_64KEY opens the 64-bit registry view
        // instead of the redirected 32-bit one.
        const REGSAM access = KEY_READ | (wow64 ? KEY_WOW64_64KEY : 0);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConnectionsKey, 0, access, &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::optional<std::vector<uint8_t>> result;
        DWORD type = 0;
        DWORD size = 0;
        // The first query passes no buffer and only learns the type and size; a value that is
        // missing or not REG_BINARY gives nullopt.
        if (RegQueryValueExW(key, kWinHttpSettingsValue, nullptr, &type, nullptr, &size) ==
                ERROR_SUCCESS &&
            type == REG_BINARY) {
            std::vector<uint8_t> bytes(size, 0);
            if (RegQueryValueExW(key, kWinHttpSettingsValue, nullptr, &type, bytes.data(), &size) ==
                    ERROR_SUCCESS &&
                type == REG_BINARY) {
                // The second query reports how many bytes it wrote, so trimming keeps only those
                // if the value shrank between the two calls.
                bytes.resize(size);
                result = std::move(bytes);
            }
        }
        // The key is closed on every path after it was opened.
        RegCloseKey(key);
        return result;
    }
};

}  // namespace

std::unique_ptr<ProxySources> MakeSystemProxySources() {
    return std::make_unique<WindowsProxySources>();
}

}  // namespace kivra
