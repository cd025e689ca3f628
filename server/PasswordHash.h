// Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

struct PasswordHash {
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes
    int iterations = 0;
};

// A fresh random salt and the hash of `password`; nullopt when OpenSSL fails.
std::optional<PasswordHash> MakePasswordHash(std::string_view password);

// True when `password` hashes to `stored` (compared in constant time).
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

// Burns the same work as one verification, so an unknown serial number answers no faster than
// a wrong password.
void SpendVerificationTime(std::string_view password);

}  // namespace kivra::server
