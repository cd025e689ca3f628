/*
 * Reads, verifies and writes the Ed25519 trailer that ends a signed program file. Each reader
 * loads the whole file through ReadAll, which caps it at 1 GiB. ParseTrailer then checks the
 * magic, the version, and that the recorded signed length equals the bytes before the trailer.
 * VerifyFileSignature checks the signature over those bytes with the key stored in the trailer
 * itself, and SameSigner compares two such keys. The signing side loads a PEM private key, cuts
 * off any earlier valid trailer, signs the rest, appends a new trailer and swaps the file in
 * through a temporary file and a rename.
 */
#include "platform/CodeSignature.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kivra {

namespace {

// A program file larger than this is not a program file of ours; refusing it keeps a damaged
// or hostile file from making us allocate without bound (Ed25519 needs the whole message).
constexpr uint64_t kMaxSignedFileSize = uint64_t{1} << 30;

// Deleters for std::unique_ptr, so each OpenSSL object is freed on every early return below.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Owns one POSIX descriptor and closes it on destruction unless release() has handed it out;
// copying is deleted so one descriptor is never closed twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership so the caller can close explicitly and check close's result, as
    // ReplaceFileAtomically and GenerateSigningKey do.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Reads the whole regular file behind `fd` into `out`. The fstat size is only a reserve hint and a
// first cap; the cap is checked again on every chunk because the file can grow while it is read.
// S_ISREG refuses pipes, devices and folders, a read interrupted by a signal is retried, and end
// of file returns true.
bool ReadAllFromFd(int fd, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxSignedFileSize) {
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (out.size() + static_cast<size_t>(n) > kMaxSignedFileSize) {
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool ReadAll(const std::string& path, std::string& out) {
    // O_CLOEXEC keeps the descriptor out of any program this process executes; Fd closes it
    // whether or not the read succeeds.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ReadAllFromFd(fd.get(), out);
}

// Walks from the last (most significant) byte down to the first; e.g. bytes 0x01 0x02 with bytes=2
// give 0x0201 = 513.
uint64_t LoadLe(const unsigned char* p, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Inverse of LoadLe, least significant byte first; e.g. value 513 with bytes=4 appends 01 02 00
// 00.
void StoreLe(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

bool EndsWithMagic(std::string_view contents) {
    // sizeof counts the literal's terminating NUL, hence the minus one.
    constexpr size_t magicSize = sizeof kSignatureMagic - 1;
    return contents.size() >= magicSize &&
           contents.substr(contents.size() - magicSize) == std::string_view(kSignatureMagic);
}

// Parses the trailer at the end of `contents`.
SignatureStatus ParseTrailer(std::string_view contents, SignatureTrailer& trailer) {
    // The magic is checked first, so a file that ends in the magic but is shorter than a trailer
    // is Malformed, while any file not ending in it is Unsigned.
    if (!EndsWithMagic(contents)) {
        return SignatureStatus::Unsigned;
    }
    if (contents.size() < kSignatureTrailerSize) {
        return SignatureStatus::Malformed;
    }
    // p points at the first trailer byte; the offsets below follow the layout of 64 signature, 32
    // key, 8 length, 4 version and 8 magic bytes, 116 in all.
    const auto* p = reinterpret_cast<const unsigned char*>(contents.data() + contents.size() -
                                                           kSignatureTrailerSize);
    SignatureTrailer parsed;
    std::memcpy(parsed.signature.data(), p, 64);
    std::memcpy(parsed.publicKey.data(), p + 64, 32);
    parsed.signedLength = LoadLe(p + 96, 8);
    parsed.version = static_cast<uint32_t>(LoadLe(p + 104, 4));
    // The signed length must equal exactly the bytes before the trailer, which rejects bytes
    // appended after signing or a second trailer; e.g. a 1116-byte file must record 1000.
    if (parsed.version != kSignatureVersion ||
        parsed.signedLength != contents.size() - kSignatureTrailerSize) {
        return SignatureStatus::Malformed;
    }
    // `trailer` is written only on success, so on any other status the caller's value is left as
    // it was.
    trailer = parsed;
    return SignatureStatus::Valid;
}

// Ed25519 takes the message in one shot, so no digest is passed to the init call and the whole
// message goes to EVP_DigestVerify; any result other than 1, an error included, counts as not
// verified.
bool VerifyEd25519(const SignaturePublicKey& publicKey, const std::array<uint8_t, 64>& signature,
                   std::string_view message) {
    PkeyPtr key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Reads errno at once, so it must be called before anything else can change errno.
std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Replaces `path` by `contents` whole or not at all, keeping its permission bits (a signed
// program must stay executable).
bool ReplaceFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                           std::string& error) {
    // mkstemp replaces the six X's with a unique suffix and creates the file exclusively; keeping
    // it in the target's folder lets the final rename stay on one file system.
    std::string temp = path + ".signing-XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        error = Describe("cannot create a temporary file beside", path);
        return false;
    }
    // Describe runs before unlink so the message carries the errno of the failed step, not of the
    // cleanup; unlink removes the partial temporary file.
    auto fail = [&](const char* what) {
        error = Describe(what, temp);
        ::unlink(temp.c_str());
        return false;
    };
    // Masking with 07777 keeps only the permission bits of st_mode and drops its file-type bits.
    if (::fchmod(fd.get(), mode & 07777) != 0) {
        return fail("cannot set the permissions of");
    }
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so a full medium cannot make this loop spin.
        if (n <= 0) {
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    // The contents are forced to the medium before the rename makes them visible under the real
    // name.
    if (::fsync(fd.get()) != 0) {
        return fail("cannot flush");
    }
    // close is checked because some file systems report write errors only at close; release()
    // stops Fd from closing the descriptor a second time.
    if (::close(fd.release()) != 0) {
        return fail("cannot close");
    }
    // rename swaps the target in one step, so readers see either the old file or the whole new
    // one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot rename into place");
    }
    return true;
}

}  // namespace

SignatureStatus ReadSignature(const std::string& path, SignatureTrailer& trailer) {
    std::string contents;
    // The whole file is read even though only its last 116 bytes are parsed.
    if (!ReadAll(path, contents)) {
        return SignatureStatus::Unreadable;
    }
    return ParseTrailer(contents, trailer);
}

SignatureStatus VerifyFileSignature(const std::string& path, SignaturePublicKey* publicKey) {
    std::string contents;
    if (!ReadAll(path, contents)) {
        return SignatureStatus::Unreadable;
    }
    SignatureTrailer trailer;
    SignatureStatus status = ParseTrailer(contents, trailer);
    if (status != SignatureStatus::Valid) {
        return status;
    }
    // ParseTrailer has already made signedLength equal the size minus the trailer, so this view
    // covers exactly the signed bytes and stays inside `contents`.
    std::string_view signedPart(contents.data(), trailer.signedLength);
    if (!VerifyEd25519(trailer.publicKey, trailer.signature, signedPart)) {
        return SignatureStatus::Invalid;
    }
    // The key is handed out only after the signature verifies, so callers never receive a key from
    // an unverified trailer.
    if (publicKey) {
        *publicKey = trailer.publicKey;
    }
    return SignatureStatus::Valid;
}

// True only when both files verify and their keys are equal, so an unsigned or invalid running
// program makes every candidate fail; CRYPTO_memcmp takes the same time wherever the keys differ.
bool SameSigner(const std::string& candidate, const std::string& running) {
    SignaturePublicKey runningKey{};
    SignaturePublicKey candidateKey{};
    return VerifyFileSignature(running, &runningKey) == SignatureStatus::Valid &&
           VerifyFileSignature(candidate, &candidateKey) == SignatureStatus::Valid &&
           CRYPTO_memcmp(runningKey.data(), candidateKey.data(), runningKey.size()) == 0;
}

// Hashes the raw 32-byte key with SHA-256 and writes each digest byte as two hex digits, high
// nibble first; e.g. byte 0xa7 becomes "a7". The result is 64 characters, or empty if hashing
// fails.
std::string PublicKeyFingerprint(const SignaturePublicKey& publicKey) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(publicKey.data(), publicKey.size(), digest, &length, EVP_sha256(), nullptr) !=
        1) {
        return {};
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

bool GenerateSigningKey(const std::string& pemPath, std::string& error) {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        error = "cannot generate an Ed25519 key";
        return false;
    }
    // The PEM text is built in memory first, so the key file is created only after encoding has
    // succeeded; BIO_s_secmem asks OpenSSL for its secure heap.
    BioPtr memory(BIO_new(BIO_s_secmem()));
    if (!memory || PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr) != 1) {
        error = "cannot encode the key";
        return false;
    }
    char* pem = nullptr;
    // pem points into the BIO's own buffer and stays valid while `memory` lives, which covers the
    // writes below.
    long pemSize = BIO_get_mem_data(memory.get(), &pem);
    // O_EXCL: never overwrite a key someone may still need; 0600 from the start, so the key is
    // never readable by others, not even for a moment.
    Fd fd(::open(pemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = Describe("cannot create", pemPath);
        return false;
    }
    // On a failed write the half-written key file is removed, so a later attempt is not refused by
    // O_EXCL.
    long done = 0;
    while (done < pemSize) {
        ssize_t n = ::write(fd.get(), pem + done, static_cast<size_t>(pemSize - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = Describe("cannot write", pemPath);
            ::unlink(pemPath.c_str());
            return false;
        }
        done += n;
    }
    // The umask can narrow open's 0600, so fchmod sets exactly 0600; the chain stops at the first
    // failure, and the file is then removed.
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        error = Describe("cannot finish", pemPath);
        ::unlink(pemPath.c_str());
        return false;
    }
    return true;
}

bool SignFile(const std::string& path, const std::string& keyPemPath, std::string& error) {
    PkeyPtr key;
    {
        // The key file is closed right after parsing, before any signing work starts.
        std::FILE* keyFile = std::fopen(keyPemPath.c_str(), "rb");
        if (!keyFile) {
            error = Describe("cannot open", keyPemPath);
            return false;
        }
        key.reset(PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr));
        std::fclose(keyFile);
    }
    // Only Ed25519 keys are accepted because the trailer holds exactly a 32-byte public key and a
    // 64-byte signature.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = keyPemPath + " is not an Ed25519 private key in PEM form";
        return false;
    }
    SignaturePublicKey publicKey{};
    // In/out size: OpenSSL writes the length it produced, and anything but 32 is refused.
    size_t publicKeySize = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &publicKeySize) != 1 ||
        publicKeySize != publicKey.size()) {
        error = "cannot read the public half of the key";
        return false;
    }

    std::string contents;
    struct stat st {};
    {
        // fstat and the read use the same descriptor, so the saved mode and the contents come from
        // the same file even if the path is replaced meanwhile.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !ReadAllFromFd(fd.get(), contents)) {
            error = Describe("cannot read", path);
            return false;
        }
    }
    SignatureTrailer old;
    // Only Valid and Unsigned go on. Signing over a Malformed trailer would bury its bytes inside
    // the signed part.
    switch (ParseTrailer(contents, old)) {
        case SignatureStatus::Valid:
            contents.resize(old.signedLength);  // re-signing replaces the old trailer
            break;
        case SignatureStatus::Unsigned:
            break;
        default:
            error = path + " ends in a damaged signature trailer; refusing to sign over it";
            return false;
    }

    std::array<uint8_t, 64> signature{};
    size_t signatureSize = signature.size();
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // One-shot Ed25519, as in VerifyEd25519; the signature covers `contents` as cut above, that is
    // the file without any earlier trailer.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &signatureSize,
                       reinterpret_cast<const unsigned char*>(contents.data()),
                       contents.size()) != 1 ||
        signatureSize != signature.size()) {
        error = "cannot sign " + path;
        return false;
    }

    // Appends the trailer in the order ParseTrailer reads it; e.g. a 1000-byte program becomes
    // 1116 bytes and records length 1000.
    const uint64_t signedLength = contents.size();
    contents.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    contents.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    StoreLe(contents, signedLength, 8);
    StoreLe(contents, kSignatureVersion, 4);
    contents.append(kSignatureMagic, sizeof kSignatureMagic - 1);
    return ReplaceFileAtomically(path, contents, st.st_mode, error);
}

}  // namespace kivra
