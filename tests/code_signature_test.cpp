/*
 * Exercises the code-signing functions on files in a TempCard directory. GenerateSigningKey writes
 * a key file, and SignFile appends a trailer of kSignatureTrailerSize bytes after the unchanged
 * contents. VerifyFileSignature then classifies a file as Valid, Invalid, Unsigned, Malformed or
 * Unreadable, and hands back the signer's public key only when the file is valid. SameSigner
 * builds on this check: it accepts a candidate only when both the candidate and the running
 * program verify under the same key. The last test runs the sign-client tool through the shell and
 * checks its exit codes and output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/CodeSignature.h"
#include "support/TempCard.h"

using namespace kivra;
using kivra::test::TempCard;

namespace {

// Keys are made fresh for each test: no key, not even a test key, lives in the repository.
class CodeSignatureTest : public ::testing::Test {
  protected:
    // Each test gets two distinct keys, a.pem and b.pem, in its own directory; a failure to create
    // either stops the test before the keys are used.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GenerateSigningKey(Path("a.pem"), error)) << error;
        ASSERT_TRUE(GenerateSigningKey(Path("b.pem"), error)) << error;
    }

    // Every file a test touches lives under the card's root.
    std::string Path(const std::string& name) const { return (card.root() / name).string(); }

    // Writes `contents` as `name` and signs it with `key`.
    std::string MakeSigned(const std::string& name, const std::string& contents,
                           const std::string& key) {
        // The loop in AnyChangedByteIsRefused calls this again for the same name, so each case
        // signs freshly written contents.
        card.Write(name, contents);
        std::string error;
        EXPECT_TRUE(SignFile(Path(name), Path(key), error)) << error;
        return Path(name);
    }

    TempCard card;
};

// fromEnd counts back from the end, so 1 is the last byte; it must lie between 1 and the file
// size. XOR with 0x01 changes exactly one bit.
void FlipByte(TempCard& card, const std::string& name, long fromEnd) {
    std::string bytes = card.Read(name);
    bytes[bytes.size() - static_cast<size_t>(fromEnd)] ^= 0x01;
    card.Write(name, bytes);
}

}  // namespace

TEST_F(CodeSignatureTest, SignedFileVerifiesAndResigningReplacesTheTrailer) {
    const std::string program = "#!/bin/sh\necho hello\n";
    card.Write("prog", program);
    // The mode is set before signing so the check below can tell whether signing kept it.
    ASSERT_EQ(::chmod(Path("prog").c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(SignFile(Path("prog"), Path("a.pem"), error)) << error;

    // Verification fills keyA with the signer's public key.
    SignaturePublicKey keyA{};
    EXPECT_EQ(VerifyFileSignature(Path("prog"), &keyA), SignatureStatus::Valid);
    // The original bytes stay unchanged at the front, and the trailer follows them.
    EXPECT_EQ(card.Read("prog").substr(0, program.size()), program);
    EXPECT_EQ(card.Read("prog").size(), program.size() + kSignatureTrailerSize);
    struct stat st {};
    ASSERT_EQ(::stat(Path("prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "a signed program must stay executable";

    // Signing again with another key replaces the trailer instead of stacking a second one.
    ASSERT_TRUE(SignFile(Path("prog"), Path("b.pem"), error)) << error;
    SignaturePublicKey keyB{};
    EXPECT_EQ(VerifyFileSignature(Path("prog"), &keyB), SignatureStatus::Valid);
    EXPECT_EQ(card.Read("prog").size(), program.size() + kSignatureTrailerSize);
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(PublicKeyFingerprint(keyA).size(), 64u);
    EXPECT_NE(PublicKeyFingerprint(keyA), PublicKeyFingerprint(keyB));
}

TEST_F(CodeSignatureTest, AnyChangedByteIsRefused) {
    const std::string contents(1000, 'x');
    struct Case {
        const char* what;
        long fromEnd;  // position of the flipped byte, counted from the end of the file
    };
    // With 1000 content bytes, 1000 plus the trailer size from the end is offset 0, and the
    // trailer size plus 1 is the last content byte. The trailer size itself is the trailer's first
    // byte, and 64 less than that falls where the case name puts the public key.
    const Case cases[] = {
        {"first byte of the contents", static_cast<long>(1000 + kSignatureTrailerSize)},
        {"last byte of the contents", static_cast<long>(kSignatureTrailerSize + 1)},
        {"signature", static_cast<long>(kSignatureTrailerSize)},
        {"public key", static_cast<long>(kSignatureTrailerSize - 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Re-signing for each case undoes the previous flip, so every case damages exactly one
        // byte of a validly signed file.
        MakeSigned("f", contents, "a.pem");
        FlipByte(card, "f", c.fromEnd);
        // nullptr asks only for the status, without returning the key.
        EXPECT_EQ(VerifyFileSignature(Path("f"), nullptr), SignatureStatus::Invalid);
    }
}

TEST_F(CodeSignatureTest, SameSignerNeedsAValidRunnerAndTheSameKey) {
    const std::string running = MakeSigned("running", "running program", "a.pem");
    const std::string sameKey = MakeSigned("same", "new client", "a.pem");
    const std::string otherKey = MakeSigned("other", "new client", "b.pem");
    card.Write("plain", "new client");
    EXPECT_TRUE(SameSigner(sameKey, running));
    EXPECT_FALSE(SameSigner(otherKey, running));
    // Neither an unsigned candidate nor a missing file is accepted.
    EXPECT_FALSE(SameSigner(Path("plain"), running));
    EXPECT_FALSE(SameSigner(Path("missing"), running));

    // An unsigned running program trusts nothing, however well the candidate is signed.
    card.Write("unsigned-runner", "running program");
    EXPECT_FALSE(SameSigner(sameKey, Path("unsigned-runner")));
    EXPECT_FALSE(SameSigner(otherKey, Path("unsigned-runner")));
    // Nor does a running program whose own signature no longer verifies.
    FlipByte(card, "running", static_cast<long>(kSignatureTrailerSize + 1));
    EXPECT_FALSE(SameSigner(sameKey, running));
}

TEST_F(CodeSignatureTest, DamagedOrForeignTrailersAreRefusedSafely) {
    // Reads the signed file back by its name inside the card, giving a valid file to damage in
    // copies.
    const std::string signedBytes = card.Read(
        std::filesystem::path(MakeSigned("good", "payload", "a.pem")).filename().string());
    const std::string magic = kSignatureMagic;
    std::string wrongVersion = signedBytes;
    // The cases below call the byte 12 from the end the version and the byte 20 from the end part
    // of the signed length. Each copy alters only that one byte.
    wrongVersion[signedBytes.size() - 12] = 2;
    std::string wrongLength = signedBytes;
    wrongLength[signedBytes.size() - 20] ^= 0x01;
    struct Case {
        const char* what;
        std::string bytes;
        SignatureStatus expected;
    };
    // A file with no trailer at its end is Unsigned, including one with bytes appended after a
    // valid trailer. A trailer that is present but is short, has another version, has a signed
    // length that does not match the file, or is stacked on another trailer is Malformed.
    const Case cases[] = {
        {"empty file", "", SignatureStatus::Unsigned},
        {"no trailer", "just a program", SignatureStatus::Unsigned},
        {"magic alone", magic, SignatureStatus::Malformed},
        {"trailer cut short", signedBytes.substr(signedBytes.size() - 50),
         SignatureStatus::Malformed},
        {"garbage before the magic", std::string(300, '\xff') + magic, SignatureStatus::Malformed},
        {"unknown version", wrongVersion, SignatureStatus::Malformed},
        {"signed length does not match", wrongLength, SignatureStatus::Malformed},
        {"bytes appended after signing", signedBytes + "tail", SignatureStatus::Unsigned},
        {"second trailer stacked on the first",
         signedBytes + signedBytes.substr(signedBytes.size() - kSignatureTrailerSize),
         SignatureStatus::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        card.Write("candidate", c.bytes);
        SignaturePublicKey key{};
        // Pre-filling the key with 0xAA shows whether VerifyFileSignature wrote to it.
        key.fill(0xAA);
        EXPECT_EQ(VerifyFileSignature(Path("candidate"), &key), c.expected);
        EXPECT_EQ(key[0], 0xAA) << "the key is only filled in for a valid signature";
        // None of these candidates passes SameSigner, even against a validly signed running file.
        EXPECT_FALSE(SameSigner(Path("candidate"), Path("good")));
    }
    EXPECT_EQ(VerifyFileSignature(Path("no-such-file"), nullptr), SignatureStatus::Unreadable);
    // A directory is Unreadable, just like a path that does not exist.
    EXPECT_EQ(VerifyFileSignature(card.root().string(), nullptr), SignatureStatus::Unreadable);

    // Signing refuses to build on a damaged trailer rather than sign the damage.
    card.Write("damaged", wrongVersion);
    std::string error;
    // SignFile fails with an error message and leaves the file byte for byte as it was.
    EXPECT_FALSE(SignFile(Path("damaged"), Path("a.pem"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(card.Read("damaged"), wrongVersion);
}

TEST_F(CodeSignatureTest, KeyFilesArePrivateAndNeverOverwritten) {
    struct stat st {};
    ASSERT_EQ(::stat(Path("a.pem").c_str(), &st), 0);
    // Only the owner may read or write a newly generated key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string before = card.Read("a.pem");
    std::string error;
    // Generating at an existing path fails and keeps the old key.
    EXPECT_FALSE(GenerateSigningKey(Path("a.pem"), error));
    EXPECT_EQ(card.Read("a.pem"), before);

    card.Write("not-a-key.pem", "-----BEGIN NOTHING-----\n");
    card.Write("f", "payload");
    // A file that is not a usable key, or a missing key file, makes SignFile fail without touching
    // the target.
    EXPECT_FALSE(SignFile(Path("f"), Path("not-a-key.pem"), error));
    EXPECT_FALSE(SignFile(Path("f"), Path("missing.pem"), error));
    EXPECT_EQ(card.Read("f"), "payload");
}

// The command-line tool, run as a user would run it.
TEST_F(CodeSignatureTest, SignClientToolSignsAndVerifies) {
    // KIVRA_BINARY_DIR is a string literal joined by concatenation at compile time; the test is
    // skipped when the tool was not built.
    const std::string tool = KIVRA_BINARY_DIR "/tools/sign-client/sign-client";
    if (!std::filesystem::exists(tool)) {
        GTEST_SKIP() << "sign-client is not built";
    }
    auto run = [&](const std::string& args) {
        // Paths are single-quoted for the shell, and all output goes to the file out, which is
        // read back below to find the fingerprint.
        const std::string command = "'" + tool + "' " + args + " >'" + Path("out") + "' 2>&1";
        const int status = std::system(command.c_str());
        // Gives the tool's exit code, or -1 when it did not exit normally, such as when a signal
        // killed it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("keygen '" + Path("tool.pem") + "'"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Path("tool.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    card.Write("prog", "program bytes");
    // verify exits with 1 for an unsigned file and 0 after signing, and its output includes the
    // signer's fingerprint.
    EXPECT_EQ(run("verify '" + Path("prog") + "'"), 1);
    EXPECT_EQ(run("sign --key '" + Path("tool.pem") + "' '" + Path("prog") + "'"), 0);
    EXPECT_EQ(run("verify '" + Path("prog") + "'"), 0);
    SignaturePublicKey key{};
    ASSERT_EQ(VerifyFileSignature(Path("prog"), &key), SignatureStatus::Valid);
    EXPECT_NE(card.Read("out").find(PublicKeyFingerprint(key)), std::string::npos)
        << card.Read("out");

    FlipByte(card, "prog", static_cast<long>(kSignatureTrailerSize + 1));
    EXPECT_EQ(run("verify '" + Path("prog") + "'"), 1);
    // sign with no arguments exits with 2.
    EXPECT_EQ(run("sign"), 2);
}
