// sign-client: makes signing keys, signs program files and checks their signatures.
//
//   sign-client keygen PRIVATE.pem
//   sign-client sign --key PRIVATE.pem FILE
//   sign-client verify FILE
//
// The private key never ships with the program: the running program's own trailer carries the
// public key that a downloaded client must match.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/CodeSignature.h"

namespace {

int Usage() {
    std::fputs(
        "usage: sign-client keygen PRIVATE.pem\n"
        "       sign-client sign --key PRIVATE.pem FILE\n"
        "       sign-client verify FILE\n",
        stderr);
    return 2;
}

const char* StatusText(kivra::SignatureStatus status) {
    switch (status) {
        case kivra::SignatureStatus::Valid:
            return "valid";
        case kivra::SignatureStatus::Unsigned:
            return "not signed";
        case kivra::SignatureStatus::Malformed:
            return "damaged signature trailer";
        case kivra::SignatureStatus::Invalid:
            return "signature does not match the contents";
        case kivra::SignatureStatus::Unreadable:
            return "cannot be read";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    std::string_view command = argv[1];
    std::string error;
    if (command == "keygen" && argc == 3) {
        if (!kivra::GenerateSigningKey(argv[2], error)) {
            std::fprintf(stderr, "sign-client: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "sign" && argc == 5 && std::string_view(argv[2]) == "--key") {
        if (!kivra::SignFile(argv[4], argv[3], error)) {
            std::fprintf(stderr, "sign-client: %s\n", error.c_str());
            return 1;
        }
        kivra::SignaturePublicKey key{};
        kivra::VerifyFileSignature(argv[4], &key);
        std::printf("%s: signed, key %s\n", argv[4], kivra::PublicKeyFingerprint(key).c_str());
        return 0;
    }
    if (command == "verify" && argc == 3) {
        kivra::SignaturePublicKey key{};
        kivra::SignatureStatus status = kivra::VerifyFileSignature(argv[2], &key);
        if (status != kivra::SignatureStatus::Valid) {
            std::fprintf(stderr, "%s: %s\n", argv[2], StatusText(status));
            return 1;
        }
        std::printf("%s: valid, key %s\n", argv[2], kivra::PublicKeyFingerprint(key).c_str());
        return 0;
    }
    return Usage();
}
