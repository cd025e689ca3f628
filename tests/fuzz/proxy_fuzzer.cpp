// The proxy settings from outside: the registry value's bytes, and the no_proxy list with the
// server's address it is matched against (input: URL, a zero byte, the list).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/EnvironmentProxy.h"
#include "platform/WinHttpSettingsValue.h"

using namespace kivra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> value(data, size);
    for (bool wow64 : {false, true}) {
        std::u16string proxy;
        if (ReadWinHttpSettingsProxy(value, wow64, proxy) && proxy.size() >= 1024) {
            __builtin_trap();
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    const std::string_view url = text.substr(0, zero);
    const std::string_view list = zero == std::string_view::npos ? "" : text.substr(zero + 1);
    const std::string host = UrlHost(url);
    (void)HostBypassesProxy(host, list);
    (void)HostBypassesProxy(list, text);
    const std::string listText(list);
    (void)ProxyFromEnvironment(url, [&listText](const char* name) -> const char* {
        return std::string_view(name) == "no_proxy" ? listText.c_str() : "http://p:1";
    });
    return 0;
}
