// The address a request came from: the peer's, or, when the peer is the configured reverse
// proxy, the last address that proxy added to X-Forwarded-For (the ones before it are the
// client's own claims and prove nothing).
#pragma once

#include <httplib.h>

#include <string>

namespace kivra::server {

std::string ClientAddress(const httplib::Request& req, const std::string& trustedProxy);

}  // namespace kivra::server
