// The self-replacement's signature check on Windows, on programs signed by
// make-signed-samples.sh: a test root, in the current user's Root store for this suite only, our
// publisher and another one under it, and our publisher's name under a root nobody trusts.
#include <windows.h>

// After <windows.h>, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/SelfReplacement.h"
#include "platform/PublisherCheck.h"
#include "support/TempCard.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

const std::string kSamples = KIVRA_SIGNED_SAMPLES_DIR;

std::string Sample(const char* name) {
    return kSamples + "/" + name;
}

// What WinVerifyTrust alone says of a file (the generic Authenticode action, no UI).
LONG VerifyTrustAlone(const std::string& path) {
    const std::wstring wide(path.begin(), path.end());
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// The test root is in the Root store while this suite runs (CTest's fixture, test_root_store).
class AuthenticodeTest : public ::testing::Test {};

TEST_F(AuthenticodeTest, OnlyTheSamePublisherUnderATrustedRootIsAccepted) {
    struct Case {
        const char* file;
        bool accepted;
    };
    for (const Case& c : {Case{"same-publisher.exe", true}, Case{"unsigned.exe", false},
                          Case{"tampered.exe", false}, Case{"other-publisher.exe", false},
                          Case{"untrusted-root.exe", false}, Case{"missing.exe", false}}) {
        EXPECT_EQ(SameSigner(Sample(c.file), Sample("running.exe")), c.accepted) << c.file;
    }
}

// What the samples are: so a refusal above is for the reason each case stands for.
TEST_F(AuthenticodeTest, TheSamplesFailWinVerifyTrustForTheirOwnReasons) {
    EXPECT_EQ(VerifyTrustAlone(Sample("same-publisher.exe")), ERROR_SUCCESS);
    EXPECT_EQ(VerifyTrustAlone(Sample("other-publisher.exe")), ERROR_SUCCESS);
    EXPECT_EQ(static_cast<unsigned long>(VerifyTrustAlone(Sample("tampered.exe"))),
              static_cast<unsigned long>(TRUST_E_BAD_DIGEST));  // 0x80096010
    EXPECT_EQ(static_cast<unsigned long>(VerifyTrustAlone(Sample("unsigned.exe"))),
              static_cast<unsigned long>(TRUST_E_NOSIGNATURE));  // 0x800B0100
}

TEST_F(AuthenticodeTest, AnUnsignedRunningProgramTrustsNothing) {
    EXPECT_FALSE(SameSigner(Sample("same-publisher.exe"), Sample("unsigned.exe")));
    EXPECT_FALSE(SameSigner(Sample("same-publisher.exe"), Sample("untrusted-root.exe")));
}

// The whole hand-over: a refused client is removed; an accepted one is started with "/e" in
// the card's folder.
TEST_F(AuthenticodeTest, LaunchNewClientStartsOnlyAnAcceptedClient) {
    for (const char* refused :
         {"unsigned.exe", "tampered.exe", "other-publisher.exe", "untrusted-root.exe"}) {
        test::TempCard card;
        fs::copy_file(Sample(refused), kNewProgramFileName);
        EXPECT_EQ(LaunchNewClient(Sample("running.exe")), LaunchOutcome::Refused) << refused;
        EXPECT_FALSE(card.Exists(kNewProgramFileName)) << refused;
        EXPECT_FALSE(card.Exists("started.txt")) << refused;
    }

    test::TempCard card;
    fs::copy_file(Sample("same-publisher.exe"), kNewProgramFileName);
    ASSERT_EQ(LaunchNewClient(Sample("running.exe")), LaunchOutcome::Started);
    // The client runs on its own; give it a moment to leave its note.
    for (int i = 0; i < 200 && card.Read("started.txt").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(card.Read("started.txt"), "/e\n");
    for (int i = 0; i < 100; ++i) {  // let it end before the card goes
        std::error_code ec;
        if (fs::remove(card.root() / kNewProgramFileName, ec)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace
}  // namespace kivra
