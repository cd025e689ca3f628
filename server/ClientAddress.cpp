/*
 * Chooses the address to attribute a request to, and trusts a forwarded address only from the one
 * configured proxy.
 */
#include "server/ClientAddress.h"

#include <arpa/inet.h>

namespace kivra::server {

namespace {

// True when the text parses as IPv4 or IPv6; the buffer is sized for the larger IPv6 form.
bool IsAddress(const std::string& text) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

std::string ClientAddress(const httplib::Request& req, const std::string& trustedProxy) {
    if (trustedProxy.empty() || req.remote_addr != trustedProxy) {
        return req.remote_addr;
    }
    const size_t count = req.get_header_value_count("X-Forwarded-For");
    if (count == 0) {
        return req.remote_addr;
    }
    const std::string header = req.get_header_value("X-Forwarded-For", count - 1);
    const size_t comma = header.rfind(',');
    std::string last = header.substr(comma == std::string::npos ? 0 : comma + 1);
    while (!last.empty() && last.front() == ' ') {
        last.erase(0, 1);
    }
    while (!last.empty() && last.back() == ' ') {
        last.pop_back();
    }
    // Anything that is not a literal address falls back to the peer's address.
    return IsAddress(last) ? last : req.remote_addr;
}

}  // namespace kivra::server
