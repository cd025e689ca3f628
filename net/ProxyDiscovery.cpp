/*
 * Asks the proxy sources in a fixed order and keeps the first non-empty answer; the one-argument
 * form uses the system's sources and the server base URL.
 */
#include "net/ProxyDiscovery.h"

#include "net/ServerUrl.h"
#include "platform/ProxySources.h"
#include "platform/WinHttpSettingsValue.h"

namespace kivra {

bool DiscoverProxy(ProxySources& sources, std::u16string_view serverUrl, std::u16string& proxy) {
    std::u16string result;

    if (auto user = sources.CurrentUserSettings(serverUrl)) {
        // A manual proxy ends the user step; the automatic methods are asked only when it is
        // empty.
        if (!user->proxy.empty()) {
            result = user->proxy;
        } else if (user->autoDetect || !user->autoConfigUrl.empty()) {
            // With both set only detection is tried; a failure falls through to the default
            // configuration, never to the script.
            const AutoProxyMethod method =
                user->autoDetect ? AutoProxyMethod::AutoDetect : AutoProxyMethod::ConfigScript;
            if (auto found = sources.ProxyForUrl(serverUrl, method, user->autoConfigUrl)) {
                result = *found;
            }
        }
    }
    if (result.empty()) {
        if (auto found = sources.DefaultConfiguration()) {
            result = *found;
        }
    }
    if (result.empty()) {
        const bool wow64 = sources.IsWow64();
        // The same WOW64 answer selects the registry value and goes to its parser.
        if (auto value = sources.WinHttpSettingsValue(wow64)) {
            std::u16string fromRegistry;
            if (ReadWinHttpSettingsProxy(*value, wow64, fromRegistry)) {
                result = fromRegistry;
            }
        }
    }

    // When every source is empty or fails, the result is false and `proxy` keeps its old value.
    if (result.empty()) {
        return false;
    }
    proxy = result;
    return true;
}

bool DiscoverProxy(std::u16string& proxy) {
    std::unique_ptr<ProxySources> sources = MakeSystemProxySources();
    return DiscoverProxy(*sources, ServerBaseUrl(), proxy);
}

}  // namespace kivra
