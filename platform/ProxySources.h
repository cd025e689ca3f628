// Where proxy discovery looks, one source per method, so that the order of the sources and the
// first-non-empty rule can be run against any set of answers. On Windows these are WinHTTP and
// the registry; on Linux the proxy environment variables and libproxy (platform/).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// The current user's proxy settings (on Windows, those of the Internet options).
struct UserProxySettings {
    bool autoDetect = false;
    std::u16string autoConfigUrl;  // configuration script; empty when none
    std::u16string proxy;          // manual proxy, as the settings write it; empty when none
};

enum class AutoProxyMethod { AutoDetect, ConfigScript };

class ProxySources {
  public:
    virtual ~ProxySources() = default;

    // The current user's settings for requests to `url`; nothing when they cannot be read.
    virtual std::optional<UserProxySettings> CurrentUserSettings(std::u16string_view url) = 0;

    // The proxy that automatic detection, or the configuration script at `scriptUrl`, names for
    // `url`; nothing (or empty) when the method fails or names none.
    virtual std::optional<std::u16string> ProxyForUrl(std::u16string_view url,
                                                      AutoProxyMethod method,
                                                      std::u16string_view scriptUrl) = 0;

    // The system's default proxy configuration; nothing when there is none.
    virtual std::optional<std::u16string> DefaultConfiguration() = 0;

    // Whether this is a 32-bit process on 64-bit Windows, which changes the registry value's
    // layout marker and the view in which it is read.
    virtual bool IsWow64() = 0;

    // The bytes of the registry value "WinHttpSettings" when it exists as binary data.
    virtual std::optional<std::vector<uint8_t>> WinHttpSettingsValue(bool wow64) = 0;
};

// The sources of the platform the program runs on.
std::unique_ptr<ProxySources> MakeSystemProxySources();

}  // namespace kivra
