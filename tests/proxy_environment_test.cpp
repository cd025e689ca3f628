/*
 * Checks how a proxy is chosen from environment variables. ProxyFromEnvironment and
 * HostBypassesProxy get their variables from a map through a lookup callback, so each case is
 * isolated from the real environment. UrlHost is checked for host extraction. The last test
 * instead sets and unsets real variables and calls DiscoverProxy, which takes its target from
 * UPDATE_SERVER_URL. There each call sees the environment as the earlier steps left it, so the
 * order of setenv and unsetenv matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "net/ProxyDiscovery.h"
#include "platform/EnvironmentProxy.h"

using namespace kivra;

namespace {

using Env = std::map<std::string, std::string>;

// Answers lookups from the map: a missing name gives nullptr, as an unset variable would, and a
// present name gives its value, even an empty one. The returned pointers stay valid only while env
// lives, which covers the call.
std::string FromEnv(const Env& env, const char* url) {
    return ProxyFromEnvironment(url, [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    });
}

}  // namespace

TEST(EnvironmentProxy, ChoosesTheVariableLibcurlWouldUse) {
    // Each case lists the variables present, the request URL and the expected proxy, where an
    // empty string means no proxy. Worked case: with http_proxy empty and all_proxy set, the empty
    // value does not count and all_proxy's value is used. Lower-case all_proxy also wins over
    // ALL_PROXY when both are set.
    const struct {
        Env env;
        const char* url;
        const char* proxy;
    } cases[] = {
        {{{"http_proxy", "http://p:1"}}, "http://srv/", "http://p:1"},
        // libcurl ignores upper-case HTTP_PROXY, and so do we.
        {{{"HTTP_PROXY", "http://p:1"}}, "http://srv/", ""},
        {{{"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "socks5://a:2"}},
         "http://srv/",
         "socks5://a:2"},
        {{{"https_proxy", "http://s:3"}, {"http_proxy", "http://p:1"}},
         "https://srv/",
         "http://s:3"},
        {{{"HTTPS_PROXY", "http://S:3"}}, "https://srv/", "http://S:3"},
        {{{"https_proxy", "http://s:3"}}, "http://srv/", ""},
        {{{"all_proxy", "http://a:4"}, {"ALL_PROXY", "http://A:4"}}, "http://srv/", "http://a:4"},
        {{{"http_proxy", ""}, {"all_proxy", "http://a:4"}}, "http://srv/", "http://a:4"},
        // no_proxy first, NO_PROXY when it is not set.
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "srv"}}, "http://srv:8080/x", ""},
        {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "srv"}}, "http://srv/", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "srv"}},
         "http://srv/",
         "http://p:1"},
        {{}, "http://srv/", ""},
    };
    // The cases have no names, so the message prints the URL and the variable count to tell them
    // apart.
    for (const auto& c : cases) {
        EXPECT_EQ(FromEnv(c.env, c.url), c.proxy) << c.url << " with " << c.env.size() << " vars";
    }
}

TEST(EnvironmentProxy, NoProxyListMatching) {
    const struct {
        const char* host;
        const char* list;
        bool bypass;
    } cases[] = {
        {"updates.example.com", "example.com", true},
        {"updates.example.com", ".example.com", true},
        {"example.com", ".example.com", true},
        {"badexample.com", "example.com", false},
        {"Updates.Example.COM", "other.org, EXAMPLE.com", true},
        {"example.com.", "example.com", true},
        {"anything", "*", true},
        {"anything", "a,*", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.0/8", true},
        {"10.1.2.3", "10.0.0.0/16", false},
        {"127.0.0.1", "localhost", false},
        {"::1", "::1", true},
        {"[::1]", "[::1]", true},
        {"fd00::5", "fd00::/8", true},
        {"::1", "[::1]:8470", true},
        // A bracket that never closes is a broken entry: it matches nothing, and the rest
        // of the list still counts.
        {"::1", "[::1", false},
        {"127.0.0.1", "[", false},
        {"127.0.0.1", "[::1,127.0.0.1", true},
        {"::1", "[]", false},
        {"srv", "", false},
        {"srv", " , ,srv ", true},
    };
    // Blank items between commas are skipped and items are trimmed, so " , ,srv " still matches
    // srv. An empty list bypasses nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(HostBypassesProxy(c.host, c.list), c.bypass)
            << c.host << " against \"" << c.list << "\"";
    }
}

// The host comes back without scheme, user info, port, path or query, and without the brackets of
// an IPv6 literal.
TEST(EnvironmentProxy, UrlHost) {
    EXPECT_EQ(UrlHost("http://127.0.0.1:8470/"), "127.0.0.1");
    EXPECT_EQ(UrlHost("https://user:pw@srv.example/x?y"), "srv.example");
    EXPECT_EQ(UrlHost("http://[::1]:80/"), "::1");
    EXPECT_EQ(UrlHost("http://srv"), "srv");
}

// The process's own environment through the system's sources: a proxy in http_proxy is found
// for the server URL, and a server host listed in no_proxy gets none.
TEST(EnvironmentProxy, DiscoveryReadsTheProcessEnvironment) {
    // Clears the other proxy variables so leftovers from the shell or from earlier tests cannot
    // change which proxy is found.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "HTTP_PROXY"}) {
        unsetenv(name);
    }
    setenv("UPDATE_SERVER_URL", "http://updates.example:8470/", 1);
    setenv("http_proxy", "http://127.0.0.1:3128", 1);
    std::u16string proxy;
    // The server URL is plain http, so http_proxy applies and DiscoverProxy returns true with the
    // proxy written into the output string.
    EXPECT_TRUE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, u"http://127.0.0.1:3128");

    // updates.example ends in the listed .example, so it is bypassed. On false the output string
    // is left as it was, which the preset "kept" value shows.
    setenv("no_proxy", "localhost,.example", 1);
    proxy = u"kept";
    EXPECT_FALSE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, u"kept");

    unsetenv("no_proxy");
    unsetenv("http_proxy");
    // With neither variable set nothing is found.
    EXPECT_FALSE(DiscoverProxy(proxy));
}
