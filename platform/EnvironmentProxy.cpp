/*
 * Picks the proxy for a URL from environment variables, after a no_proxy check.
 * ProxyFromEnvironment takes the host through UrlHost and asks HostBypassesProxy whether no_proxy
 * or NO_PROXY exempts it. Only then does it try the scheme's own variable and after that
 * all_proxy. Lookups go through an optional callback, fall back to getenv, and treat an empty
 * value as unset. Matching lowercases both sides, compares names by whole dot-separated suffix,
 * and compares addresses by exact text or by a network prefix, bit by bit.
 */
#include "platform/EnvironmentProxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivra {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Used only to form the upper-case variable name, e.g. https_proxy to HTTPS_PROXY.
std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

// A set, non-empty variable, else nullptr.
const char* Lookup(const EnvironmentLookup& lookup, const std::string& name) {
    const char* value = lookup ? lookup(name.c_str()) : std::getenv(name.c_str());
    // An empty value counts as unset, so e.g. "http_proxy=" does not hide all_proxy.
    return (value && *value) ? value : nullptr;
}

// `address` inside the network `entry` ("a.b.c.d/bits"), both IPv4 or both IPv6.
bool InNetwork(std::string_view address, std::string_view entry) {
    // Without a slash, network is the whole entry and bitsText is empty, so the full address width
    // is compared, which is an exact match.
    const size_t slash = entry.find('/');
    const std::string network(entry.substr(0, slash));
    const std::string bitsText(slash == std::string_view::npos ? "" : entry.substr(slash + 1));
    const std::string host(address);

    unsigned char a[16];
    unsigned char n[16];
    size_t size = 4;
    // Both sides are tried as IPv4 first; if either fails, both are parsed again as IPv6, so an
    // IPv4 host never matches an IPv6 network.
    if (inet_pton(AF_INET, host.c_str(), a) != 1 || inet_pton(AF_INET, network.c_str(), n) != 1) {
        size = 16;
        if (inet_pton(AF_INET6, host.c_str(), a) != 1 ||
            inet_pton(AF_INET6, network.c_str(), n) != 1) {
            return false;
        }
    }
    size_t bits = size * 8;
    if (!bitsText.empty()) {
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(bitsText.c_str(), &end, 10);
        // The prefix must be all digits and at most the address width, so e.g. 33 is refused for
        // IPv4; a bare trailing slash leaves the full width.
        if (*end != '\0' || parsed > bits) {
            return false;
        }
        bits = parsed;
    }
    for (size_t i = 0; i < size && bits > 0; ++i) {
        const unsigned take = bits >= 8 ? 8 : unsigned(bits);
        const unsigned char mask = (unsigned char)(0xFF << (8 - take));
        if ((a[i] & mask) != (n[i] & mask)) {
            return false;
        }
        bits -= take;
    }
    return true;
}

bool IsAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::string UrlHost(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        rest = rest.substr(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        // An unclosed bracket returns everything after it.
        return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

bool HostBypassesProxy(std::string_view hostIn, std::string_view noProxy) {
    // Lowercases the host, strips its brackets and drops one trailing dot, so "Example.COM."
    // matches the entry "example.com".
    std::string host = Lower(hostIn);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    // The host's kind decides the matching: an address is never matched by name suffix, and a name
    // is never matched by network.
    const bool hostIsAddress = IsAddress(host);

    size_t pos = 0;
    while (pos < noProxy.size()) {
        // Entries are split on commas, spaces and tabs; consecutive separators yield empty
        // entries, which are skipped.
        const size_t end = noProxy.find_first_of(", \t", pos);
        std::string entry =
            Lower(noProxy.substr(pos, end == std::string_view::npos ? end : end - pos));
        pos = end == std::string_view::npos ? noProxy.size() : end + 1;
        if (entry.empty()) {
            continue;
        }
        if (entry == "*") {
            return true;
        }
        if (hostIsAddress) {
            if (entry.front() == '[') {
                // "[addr]" or "[addr]:port"; an entry whose bracket never closes names nothing.
                const size_t close = entry.find(']');
                if (close == std::string::npos) {
                    continue;
                }
                entry = entry.substr(1, close - 1);
            }
            if (entry == host || InNetwork(host, entry)) {
                return true;
            }
            continue;
        }
        if (entry.front() == '.') {
            entry.erase(0, 1);
        }
        if (!entry.empty() && entry.back() == '.') {
            entry.pop_back();
        }
        if (entry.empty()) {
            continue;
        }
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

std::string ProxyFromEnvironment(std::string_view url, const EnvironmentLookup& lookup) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    // The lower-case no_proxy wins when both forms are set and non-empty.
    const char* noProxy = Lookup(lookup, "no_proxy");
    if (!noProxy) {
        noProxy = Lookup(lookup, "NO_PROXY");
    }
    if (noProxy && HostBypassesProxy(UrlHost(url), noProxy)) {
        return {};
    }

    const std::string scheme = Lower(url.substr(0, schemeEnd));
    const std::string name = scheme + "_proxy";
    const char* proxy = Lookup(lookup, name);
    if (!proxy && scheme != "http") {
        proxy = Lookup(lookup, Upper(name));
    }
    if (!proxy) {
        proxy = Lookup(lookup, "all_proxy");
    }
    if (!proxy) {
        proxy = Lookup(lookup, "ALL_PROXY");
    }
    return proxy ? std::string(proxy) : std::string();
}

}  // namespace kivra
