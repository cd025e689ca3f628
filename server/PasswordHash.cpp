/*
 * Hashes passwords with PBKDF2-HMAC-SHA256 through OpenSSL, using a 16-byte random salt and a
 * 32-byte output. Derive is the only place that hashes; MakePasswordHash and VerifyPassword both
 * call it. Any OpenSSL failure becomes nullopt or false rather than a partial result.
 */
#include "server/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kivra::server {

namespace {

constexpr int kIterations = 200000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::optional<std::string> Derive(std::string_view password, const std::string& salt,
                                  int iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<PasswordHash> MakePasswordHash(std::string_view password) {
    PasswordHash result;
    result.salt.assign(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1) {
        return std::nullopt;
    }
    result.iterations = kIterations;
    auto hash = Derive(password, result.salt, result.iterations);
    if (!hash) {
        return std::nullopt;
    }
    result.hash = std::move(*hash);
    return result;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    // Verification uses the iteration count stored with the hash, so hashes made with another
    // count still check. A wrong hash length or a count of zero or below is refused before any
    // hashing.
    if (stored.iterations <= 0 || stored.hash.size() != kHashBytes) {
        return false;
    }
    const auto hash = Derive(password, stored.salt, stored.iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
    // much of the hash matched.
    return hash && CRYPTO_memcmp(hash->data(), stored.hash.data(), kHashBytes) == 0;
}

void SpendVerificationTime(std::string_view password) {
    // The result is dropped; only the time spent matters. That time matches verifying a hash made
    // with kIterations.
    Derive(password, std::string(kSaltBytes, '\0'), kIterations);
}

}  // namespace kivra::server
