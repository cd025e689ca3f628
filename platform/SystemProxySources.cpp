// The proxy sources of a Linux desktop. The user's settings are the proxy environment variables
// and, where libproxy is present, what it answers for the URL (desktop settings, PAC, WPAD). The
// Windows-only sources (WinHTTP's default configuration, the registry value) answer nothing.
#include <memory>

#include "platform/EnvironmentProxy.h"
#include "platform/ProxySources.h"
#include "platform/Text.h"

#ifdef KIVRA_HAVE_LIBPROXY
#include <proxy.h>
#endif

namespace kivra {

namespace {

#ifdef KIVRA_HAVE_LIBPROXY
// libproxy's first answer in a form libcurl takes: "direct://" (and anything libcurl cannot use)
// is none; its "socks://" is SOCKS 5.
std::optional<std::u16string> AskLibproxy(const std::string& url) {
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory) {
        return std::nullopt;
    }
    std::optional<std::u16string> result;
    if (char** proxies = px_proxy_factory_get_proxies(factory, url.c_str())) {
        if (proxies[0]) {
            std::string proxy = proxies[0];
            if (proxy.starts_with("socks://")) {
                proxy = "socks5://" + proxy.substr(8);
            }
            for (const char* scheme :
                 {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
                if (proxy.starts_with(scheme)) {
                    result = Utf8ToUtf16(proxy);
                    break;
                }
            }
        }
        px_proxy_factory_free_proxies(proxies);
    }
    px_proxy_factory_free(factory);
    return result;
}
#endif

class LinuxProxySources : public ProxySources {
  public:
    std::optional<UserProxySettings> CurrentUserSettings(std::u16string_view url) override {
        UserProxySettings settings;
        settings.proxy = Utf8ToUtf16(ProxyFromEnvironment(Utf16ToUtf8(url)));
#ifdef KIVRA_HAVE_LIBPROXY
        // libproxy plays the part of automatic detection: it knows the desktop's settings.
        settings.autoDetect = true;
#endif
        return settings;
    }

    std::optional<std::u16string> ProxyForUrl(std::u16string_view url, AutoProxyMethod method,
                                              std::u16string_view) override {
#ifdef KIVRA_HAVE_LIBPROXY
        if (method == AutoProxyMethod::AutoDetect) {
            return AskLibproxy(Utf16ToUtf8(url));
        }
#else
        (void)url;
        (void)method;
#endif
        return std::nullopt;
    }

    std::optional<std::u16string> DefaultConfiguration() override {
        return std::nullopt;
    }
    bool IsWow64() override {
        return false;
    }
    std::optional<std::vector<uint8_t>> WinHttpSettingsValue(bool) override {
        return std::nullopt;
    }
};

}  // namespace

std::unique_ptr<ProxySources> MakeSystemProxySources() {
    return std::make_unique<LinuxProxySources>();
}

}  // namespace kivra
