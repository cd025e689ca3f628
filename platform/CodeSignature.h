// The code signature of a program file on Linux: an Ed25519 trailer appended to the file.
//
//   [signature 64][public key 32][signed length 8, LE][version 4, LE][magic "KVSIG001" 8]
//
// The signature covers every byte before the trailer, and the signed length must equal that
// count, so bytes added after signing (or a second trailer) are refused. "Same publisher" means
// a valid signature made with the same public key as the running program's own trailer; an
// unsigned or invalid running program trusts nothing. There is no built-in key: the trust anchor
// is the running program's trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/PublisherCheck.h"

namespace kivra {

using SignaturePublicKey = std::array<uint8_t, 32>;

inline constexpr char kSignatureMagic[] = "KVSIG001";  // 8 bytes at the very end of the file
inline constexpr uint32_t kSignatureVersion = 1;
inline constexpr size_t kSignatureTrailerSize = 64 + 32 + 8 + 4 + 8;

struct SignatureTrailer {
    std::array<uint8_t, 64> signature{};
    SignaturePublicKey publicKey{};
    uint64_t signedLength = 0;
    uint32_t version = 0;
};

enum class SignatureStatus {
    Valid,       // the trailer is well formed and the signature verifies
    Unsigned,    // the file ends without the magic
    Malformed,   // the magic is there but the trailer cannot be used (version, length)
    Invalid,     // the signature does not verify over the file's contents
    Unreadable,  // the file cannot be opened or read
};

// Reads the trailer without checking the signature. Unsigned, Malformed or Unreadable when
// there is no usable trailer; Valid means only "well formed" here.
SignatureStatus ReadSignature(const std::string& path, SignatureTrailer& trailer);

// Verifies the file's signature with the public key in its own trailer; on Valid, `publicKey`
// (when not null) receives that key.
SignatureStatus VerifyFileSignature(const std::string& path, SignaturePublicKey* publicKey);

// SHA-256 of the public key as lower-case hexadecimal, for people comparing keys.
std::string PublicKeyFingerprint(const SignaturePublicKey& publicKey);

// Signing side (the sign-client tool and tests). `error` receives a one-line reason on failure.

// Creates a new Ed25519 private key as PEM (PKCS#8) at `pemPath`, readable by the owner only.
// Refuses to overwrite an existing file.
bool GenerateSigningKey(const std::string& pemPath, std::string& error);

// Signs `path` in place with the private key at `keyPemPath`: an existing trailer is replaced,
// and the signed file replaces the old one atomically (temporary file beside it, then rename).
bool SignFile(const std::string& path, const std::string& keyPemPath, std::string& error);

}  // namespace kivra
