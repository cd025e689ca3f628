// Session tokens: random, sent once in a cookie, stored only as their SHA-256 digest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

// 32 random bytes from OpenSSL as 64 lower-case hexadecimal digits; nullopt if OpenSSL fails.
std::optional<std::string> MakeRandomToken();

// The SHA-256 digest of a token as lower-case hexadecimal, the form the state keeps.
std::string TokenDigest(std::string_view token);

}  // namespace kivra::server
