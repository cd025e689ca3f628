/*
 * Makes session tokens from 32 OpenSSL random bytes and turns tokens into SHA-256 digests. ToHex
 * writes both as lower-case hexadecimal, so a token is 64 characters and a digest is 64 as well.
 */
#include "server/RandomToken.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kivra::server {

namespace {

std::string ToHex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble goes first, so byte 0xA5 becomes "a5".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::optional<std::string> MakeRandomToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return std::nullopt;
    }
    return ToHex(bytes, sizeof bytes);
}

std::string TokenDigest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        // An empty string marks a failed digest.
        return {};
    }
    return ToHex(digest, size);
}

}  // namespace kivra::server
