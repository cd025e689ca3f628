/*
 * Computes MD5 through one OpenSSL EVP context held in State. A null context is the only failed
 * state: a failed set-up or update frees it and sets it null, so every later call returns false.
 * Finish always frees it, so only its first call can succeed.
 */
#include "platform/Md5.h"

#include <openssl/evp.h>

#include <algorithm>

namespace kivra {

struct Md5::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context && EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        state_->context = nullptr;
    }
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, size_t size) {
    if (state_->context && EVP_DigestUpdate(state_->context, data, size) != 1) {
        EVP_MD_CTX_free(state_->context);
        state_->context = nullptr;
    }
    return state_->context != nullptr;
}

bool Md5::Finish(uint8_t digest[16]) {
    unsigned int length = 0;
    unsigned char result[EVP_MAX_MD_SIZE];
    const bool done = state_->context &&
                      EVP_DigestFinal_ex(state_->context, result, &length) == 1 && length == 16;
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
    if (done) {
        std::copy(result, result + 16, digest);
    }
    return done;
}

}  // namespace kivra
