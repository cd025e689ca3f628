/*
 * Tests DiscoverProxy against ScriptedSources, a ProxySources that answers from its fields and
 * logs, in order, each source it is asked. Each test can therefore check both the proxy chosen and
 * which sources were consulted. The tests show the order: the user's settings, then detection or
 * the configuration script, then the default configuration, then the registry value, stopping at
 * the first non-empty answer. Blob builds registry values field by field, so that
 * ReadWinHttpSettingsProxy can be fed both well-formed and broken ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/ProxyDiscovery.h"
#include "platform/ProxySources.h"
#include "platform/WinHttpSettingsValue.h"

using namespace kivra;

namespace {

// Sources that answer from fields and record which of them were asked.
struct ScriptedSources : ProxySources {
    std::optional<UserProxySettings> user;
    std::map<AutoProxyMethod, std::u16string> autoProxy;  // absent: the method fails
    std::optional<std::u16string> defaultProxy;
    std::optional<std::vector<uint8_t>> registry;
    bool wow64 = false;
    // Names of the sources in the order they were asked; IsWow64 is not logged.
    std::vector<std::string> asked;

    std::optional<UserProxySettings> CurrentUserSettings(std::u16string_view) override {
        asked.push_back("user");
        return user;
    }
    std::optional<std::u16string> ProxyForUrl(std::u16string_view url, AutoProxyMethod method,
                                              std::u16string_view script) override {
        // Both automatic methods log through this one call, told apart by method.
        asked.push_back(method == AutoProxyMethod::AutoDetect ? "detect" : "script");
        lastUrl = url;
        lastScript = script;
        auto found = autoProxy.find(method);
        if (found == autoProxy.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    std::optional<std::u16string> DefaultConfiguration() override {
        asked.push_back("default");
        return defaultProxy;
    }
    bool IsWow64() override { return wow64; }
    std::optional<std::vector<uint8_t>> WinHttpSettingsValue(bool) override {
        asked.push_back("registry");
        return registry;
    }
    // The URL and script passed to the most recent ProxyForUrl call.
    std::u16string lastUrl;
    std::u16string lastScript;
};

// Appends v little-endian, lowest byte first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// A "WinHttpSettings" value: marker, zero word, flags, length, the string, then `tail`.
std::vector<uint8_t> Blob(uint32_t marker, uint32_t zero, uint32_t flags, uint32_t length,
                          const std::string& text, size_t tail = 8) {
    std::vector<uint8_t> out;
    Put32(out, marker);
    Put32(out, zero);
    Put32(out, flags);
    Put32(out, length);
    out.insert(out.end(), text.begin(), text.end());
    // Zero bytes follow the string; a tail of 0 makes the string end the value.
    out.insert(out.end(), tail, 0);
    return out;
}

const std::u16string kServer = u"http://updates.example/";

}  // namespace

TEST(ProxyDiscovery, ManualProxyWinsAndNothingElseIsAsked) {
    ScriptedSources s;
    // Several protocols in the Windows notation: passed on as it stands.
    s.user = UserProxySettings{true, u"http://wpad/proxy.pac", u"http=p1:80;https=p2:443"};
    s.autoProxy[AutoProxyMethod::AutoDetect] = u"detected:8080";
    s.defaultProxy = u"default:3128";
    std::u16string proxy = u"untouched";
    EXPECT_TRUE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"http=p1:80;https=p2:443");
    // Only "user" is asked: a non-empty manual proxy stops discovery before detection, the default
    // or the registry.
    EXPECT_EQ(s.asked, std::vector<std::string>{"user"});
}

TEST(ProxyDiscovery, DetectionAndScriptSetOnlyDetectionIsTried) {
    ScriptedSources s;
    s.user = UserProxySettings{true, u"http://wpad/proxy.pac", u""};
    s.autoProxy[AutoProxyMethod::ConfigScript] = u"from-script:80";  // must not be used
    s.defaultProxy = u"default:3128";
    std::u16string proxy;
    EXPECT_TRUE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"default:3128");
    // Detection fails, the script is skipped because detection was set, and the default
    // configuration answers.
    EXPECT_EQ(s.asked, (std::vector<std::string>{"user", "detect", "default"}));
    EXPECT_EQ(s.lastUrl, kServer);

    s.asked.clear();
    s.autoProxy[AutoProxyMethod::AutoDetect] = u"detected:8080";
    EXPECT_TRUE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"detected:8080");
    EXPECT_EQ(s.asked, (std::vector<std::string>{"user", "detect"}));
}

TEST(ProxyDiscovery, ScriptAloneIsAskedWithItsUrl) {
    ScriptedSources s;
    // With detection off, the script URL from the user's settings is passed to ProxyForUrl.
    s.user = UserProxySettings{false, u"http://wpad/proxy.pac", u""};
    s.autoProxy[AutoProxyMethod::ConfigScript] = u"from-script:80";
    std::u16string proxy;
    EXPECT_TRUE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"from-script:80");
    EXPECT_EQ(s.lastScript, u"http://wpad/proxy.pac");
}

TEST(ProxyDiscovery, FallsThroughEmptyAnswersToTheRegistry) {
    ScriptedSources s;
    s.user = std::nullopt;  // the user's settings cannot be read
    s.defaultProxy = u"";   // read, but names no proxy
    // Length 13 matches the 13 characters of "registry:8080".
    s.registry = Blob(24, 0, 3, 13, "registry:8080");
    std::u16string proxy;
    EXPECT_TRUE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"registry:8080");
    // With no user settings, neither automatic method is tried.
    EXPECT_EQ(s.asked, (std::vector<std::string>{"user", "default", "registry"}));

    // An empty detection answer is no answer either.
    s.asked.clear();
    s.user = UserProxySettings{true, u"", u""};
    s.autoProxy[AutoProxyMethod::AutoDetect] = u"";
    s.registry = std::nullopt;
    proxy = u"kept";
    // Returns false and leaves proxy as it was when every source is empty or absent.
    EXPECT_FALSE(DiscoverProxy(s, kServer, proxy));
    EXPECT_EQ(proxy, u"kept");
    EXPECT_EQ(s.asked, (std::vector<std::string>{"user", "detect", "default", "registry"}));
}

TEST(WinHttpSettingsValue, AcceptsOnlyAWellFormedValue) {
    // Marker 24 is accepted only without WOW64 and 40 only with it. Each byte maps to one code
    // unit, so 0xE9 becomes U+00E9. L must fit in the bytes after the 16-byte header: 19 fails
    // where only 18 follow, and 0xFFFFFFF0 is refused too. An 18-byte value is refused as shorter
    // than 20.
    const struct {
        const char* what;
        std::vector<uint8_t> value;
        bool wow64;
        bool ok;
        std::u16string proxy;
    } cases[] = {
        {"good", Blob(24, 0, 3, 10, "proxy:3128"), false, true, u"proxy:3128"},
        {"good under WOW64", Blob(40, 0, 2, 10, "proxy:3128"), true, true, u"proxy:3128"},
        {"0xE9 is U+00E9", Blob(24, 0, 2, 8, "caf\xE9:123"), false, true, u"caf\u00E9:123"},
        {"string ends the value", Blob(24, 0, 2, 10, "proxy:3128", 0), false, true, u"proxy:3128"},
        {"empty string", Blob(24, 0, 2, 0, "", 4), false, true, u""},
        {"flags 1: no proxy set", Blob(24, 0, 1, 10, "proxy:3128"), false, false, u""},
        {"marker 24 under WOW64", Blob(24, 0, 2, 10, "proxy:3128"), true, false, u""},
        {"marker 40 outside WOW64", Blob(40, 0, 2, 10, "proxy:3128"), false, false, u""},
        {"second word not zero", Blob(24, 1, 2, 10, "proxy:3128"), false, false, u""},
        {"L = 1024", Blob(24, 0, 2, 1024, std::string(1024, 'p')), false, false, u""},
        {"L beyond the value", Blob(24, 0, 2, 19, "proxy:3128"), false, false, u""},
        {"L near 2^32", Blob(24, 0, 2, 0xFFFFFFF0u, "proxy:3128"), false, false, u""},
        {"shorter than 20 bytes", Blob(24, 0, 2, 2, "pp", 0), false, false, u""},
    };
    for (const auto& c : cases) {
        std::u16string proxy = u"untouched";
        EXPECT_EQ(ReadWinHttpSettingsProxy(c.value, c.wow64, proxy), c.ok) << c.what;
        // On failure proxy still reads "untouched", so the reader writes its output only on
        // success.
        EXPECT_EQ(proxy, c.ok ? c.proxy : u"untouched") << c.what;
    }
    // L = 1023 is the longest string taken.
    std::u16string proxy;
    // 1023 is accepted, while 1024 is refused above.
    EXPECT_TRUE(
        ReadWinHttpSettingsProxy(Blob(24, 0, 2, 1023, std::string(1023, 'p')), false, proxy));
    EXPECT_EQ(proxy.size(), 1023u);
}
