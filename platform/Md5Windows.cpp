/*
 * Computes MD5 through a CNG algorithm provider and hash object held in State. Release destroys
 * both and nulls them; a null hash means failed or used up, so after a failed open, create or
 * update, Update and Finish return false. Finish releases in every case, so only its first call
 * can succeed.
 */
#include "platform/Md5.h"

#include <windows.h>

// After <windows.h>, which they need.
#include <bcrypt.h>

namespace kivra {

struct Md5::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    void Release() {
        if (hash) {
            BCryptDestroyHash(hash);
            hash = nullptr;
        }
        if (algorithm) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
            algorithm = nullptr;
        }
    }
    ~State() { Release(); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
    // With no object buffer given, CNG keeps the hash object itself.
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(
            BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        state_->Release();
    }
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (state_->hash && size > 0) {
        // BCryptHashData takes a ULONG count, so data goes in pieces of at most 1 GiB; after a
        // failed piece Release nulls hash and the loop stops.
        const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<UCHAR*>(bytes), chunk, 0))) {
            state_->Release();
        }
        bytes += chunk;
        size -= chunk;
    }
    return state_->hash != nullptr;
}

bool Md5::Finish(uint8_t digest[16]) {
    const bool done = state_->hash && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, 16, 0));
    state_->Release();
    return done;
}

}  // namespace kivra
