// MD5 over data fed in pieces, as the server's file list gives each file's digest. OpenSSL's EVP
// interface on Linux; Windows' own CNG (bcrypt) there, so the Windows program needs no OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kivra {

class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // False once anything failed (also when the digest could not be set up); later calls fail too.
    bool Update(const void* data, size_t size);
    // The digest of everything fed so far; the object is used up afterwards.
    bool Finish(uint8_t digest[16]);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivra
