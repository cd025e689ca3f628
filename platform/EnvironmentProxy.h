// The proxy that the environment names for a URL, read the way libcurl reads it, so that what
// discovery reports is what a plain libcurl transfer would have used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kivra {

// Looks a variable up; nullptr when it is not set. Defaults to the process environment.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// For an http URL "http_proxy" (libcurl ignores the upper-case HTTP_PROXY, which a web server's
// CGI environment can set from a request header); for other schemes "<scheme>_proxy", then its
// upper-case form; then "all_proxy" and "ALL_PROXY". Empty when none is set, or when the URL's
// host is listed in "no_proxy" (or "NO_PROXY"). The value is returned as it stands.
std::string ProxyFromEnvironment(std::string_view url, const EnvironmentLookup& lookup = {});

// Whether `host` (a name, an IPv4 address or a bracketed or bare IPv6 address) is matched by a
// no_proxy list: entries separated by commas or blanks; "*" matches every host; a name matches
// itself and its subdomains (a leading dot is ignored); an address matches itself or, written
// with a "/bits" suffix, a network.
bool HostBypassesProxy(std::string_view host, std::string_view noProxy);

// The host part of a URL ("scheme://user@host:port/path"), IPv6 brackets removed.
std::string UrlHost(std::string_view url);

}  // namespace kivra
