#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/SelfReplacement.h"
#include "platform/CodeSignature.h"
#include "platform/Process.h"
#include "support/TempCard.h"

using namespace kivra;
using kivra::test::TempCard;
using namespace std::chrono_literals;

namespace {

// Records the waits instead of sleeping.
struct SleepRecorder {
    std::vector<std::chrono::milliseconds> waits;
    SleepFunction Function() {
        return [this](std::chrono::milliseconds ms) { waits.push_back(ms); };
    }
};

// The card's files and their contents, to compare before and after.
std::vector<std::pair<std::string, std::string>> Snapshot(const TempCard& card) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(card.root())) {
        const std::string name = entry.path().filename().string();
        files.emplace_back(name, card.Read(name));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(CompleteSelfReplacement, RenamesTheNewClientIntoPlace) {
    TempCard card;
    card.Write("UPDATE", "old program");
    card.Write("new_UPDATE", "new program");
    SleepRecorder sleep;
    CompleteSelfReplacement((card.root() / "new_UPDATE").string(), sleep.Function());
    EXPECT_EQ(card.Read("UPDATE"), "new program");
    EXPECT_FALSE(card.Exists("new_UPDATE"));
    EXPECT_FALSE(card.Exists("old_UPDATE"));
    EXPECT_EQ(sleep.waits, std::vector<std::chrono::milliseconds>{500ms});
}

// Every way in which no file may change its name: the card must look exactly as before.
TEST(CompleteSelfReplacement, LeavesTheCardAloneWhenAStepCannotBeDone) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string programPath;  // relative to the card
        bool waits;
    };
    const Case cases[] = {
        {"already runs as UPDATE", {{"UPDATE", "program"}, {"new_UPDATE", "new"}}, "UPDATE", false},
        {"old_UPDATE left over from an earlier replacement",
         {{"UPDATE", "program"}, {"new_UPDATE", "new"}, {"old_UPDATE", "older"}},
         "new_UPDATE",
         true},
        {"UPDATE missing", {{"new_UPDATE", "new"}}, "new_UPDATE", true},
        {"running file cannot take the name: UPDATE restored",
         {{"UPDATE", "program"}},
         "new_UPDATE",  // not on the card, so the second rename fails
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempCard card;
        for (const auto& [name, contents] : c.files) {
            card.Write(name, contents);
        }
        const auto before = Snapshot(card);
        SleepRecorder sleep;
        CompleteSelfReplacement((card.root() / c.programPath).string(), sleep.Function());
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_EQ(sleep.waits.size(), c.waits ? 1u : 0u);
    }

    // A program path shorter than 10 characters stops before anything else.
    TempCard card;
    card.Write("UPDATE", "program");
    card.Write("new_UPDATE", "new");
    const auto before = Snapshot(card);
    SleepRecorder sleep;
    CompleteSelfReplacement("/x/new_UP", sleep.Function());
    EXPECT_EQ(Snapshot(card), before);
    EXPECT_TRUE(sleep.waits.empty());
}

namespace {

// A card with a signed running program and keys, and a new client that records how it was
// started. The client is a shell script: "exit" stops the shell before it reaches the
// signature trailer appended to the file.
class LaunchNewClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GenerateSigningKey(Path("publisher.pem"), error)) << error;
        ASSERT_TRUE(GenerateSigningKey(Path("stranger.pem"), error)) << error;
        card.Write("running", "the running program");
        ASSERT_TRUE(SignFile(Path("running"), Path("publisher.pem"), error)) << error;
        card.Write("unsigned-running", "the running program");
    }

    std::string Path(const std::string& name) const { return (card.root() / name).string(); }

    void WriteClient(const char* key) {
        card.Write("new_UPDATE",
                   "#!/bin/sh\n"
                   "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > started.tmp\n"
                   "mv started.tmp started\n"
                   "exit 0\n");
        ASSERT_EQ(::chmod(Path("new_UPDATE").c_str(), 0644), 0);  // as downloaded
        if (key) {
            std::string error;
            ASSERT_TRUE(SignFile(Path("new_UPDATE"), Path(key), error)) << error;
        }
    }

    // Waits for the client's record; a started client writes it within moments.
    std::string WaitForStart() {
        for (int i = 0; i < 200 && !card.Exists("started"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return card.Read("started");
    }

    TempCard card;
};

}  // namespace

TEST_F(LaunchNewClientTest, StartsAClientOfTheSamePublisherWithE) {
    WriteClient("publisher.pem");
    EXPECT_EQ(LaunchNewClient(Path("running")), LaunchOutcome::Started);
    const std::string canonicalRoot = std::filesystem::canonical(card.root()).string();
    EXPECT_EQ(WaitForStart(), canonicalRoot + "\n/e\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path("new_UPDATE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(LaunchNewClientTest, RefusedClientsAreRemovedAndNotStarted) {
    struct Case {
        const char* what;
        const char* clientKey;
        bool runnerSigned;
    };
    const Case cases[] = {
        {"signed by another key", "stranger.pem", true},
        {"not signed", nullptr, true},
        {"running program not signed", "publisher.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteClient(c.clientKey);
        const std::string runner = c.runnerSigned ? Path("running") : Path("unsigned-running");
        EXPECT_EQ(LaunchNewClient(runner), LaunchOutcome::Refused);
        EXPECT_FALSE(card.Exists("new_UPDATE"));
    }
    // A link in the new client's place is refused too, and only the link goes.
    WriteClient("publisher.pem");
    std::filesystem::rename(Path("new_UPDATE"), Path("elsewhere"));
    std::filesystem::create_symlink(Path("elsewhere"), Path("new_UPDATE"));
    EXPECT_EQ(LaunchNewClient(Path("running")), LaunchOutcome::Refused);
    EXPECT_FALSE(std::filesystem::is_symlink(Path("new_UPDATE")));
    EXPECT_TRUE(card.Exists("elsewhere"));
    EXPECT_FALSE(card.Exists("started"));
}

// The console's foreground start: the client runs as our child with "/e" and the given options,
// from the verified descriptor, and its status comes back; a refused client never runs.
TEST_F(LaunchNewClientTest, ForegroundRunWaitsAndGivesTheClientsStatus) {
    WriteClient("publisher.pem");
    std::vector<pid_t> seen;
    int status = -1;
    EXPECT_EQ(RunNewClientInForeground(Path("running"), {"b", "--no-news"}, status,
                                       [&seen](pid_t child) { seen.push_back(child); }),
              LaunchOutcome::Started);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0], 0);
    EXPECT_EQ(seen[1], 0);
    const std::string canonicalRoot = std::filesystem::canonical(card.root()).string();
    EXPECT_EQ(card.Read("started"), canonicalRoot + "\n/e\nb\n--no-news\n");  // there at once

    std::filesystem::remove(Path("started"));
    WriteClient("stranger.pem");
    seen.clear();
    EXPECT_EQ(RunNewClientInForeground(Path("running"), {}, status,
                                       [&seen](pid_t child) { seen.push_back(child); }),
              LaunchOutcome::Refused);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(card.Exists("started"));
    EXPECT_FALSE(card.Exists("new_UPDATE"));
}

TEST_F(LaunchNewClientTest, MissingClientIsReported) {
    EXPECT_EQ(LaunchNewClient(Path("running")), LaunchOutcome::Missing);
}

TEST(Process, ProgramPathNamesThisTest) {
    EXPECT_EQ(std::filesystem::path(ProgramPath()).filename(), "self_replacement_test");
}

TEST(Process, StartingAMissingProgramFails) {
    TempCard card;
    EXPECT_FALSE(StartDetachedProcess((card.root() / "nothing-here").string(), {}));
    card.Write("not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(StartDetachedProcess((card.root() / "not-executable").string(), {}));
}

// The desktop's opener is whatever "xdg-open" PATH finds; a stand-in records how it was called.
TEST(Process, OpensADocumentWithTheDesktopOpener) {
    TempCard card;
    card.Write("bin/xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > opened.tmp\n/bin/mv opened.tmp opened\n");
    ASSERT_EQ(::chmod((card.root() / "bin/xdg-open").c_str(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (card.root() / "bin").c_str(), 1);
    const bool started = OpenWithDefaultApplication("-manual 1.pdf");
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    for (int i = 0; i < 200 && !card.Exists("opened"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    // One argument, and one that cannot be read as an option.
    EXPECT_EQ(card.Read("opened"), "./-manual 1.pdf\n");

    setenv("PATH", (card.root() / "nowhere").c_str(), 1);
    EXPECT_FALSE(OpenWithDefaultApplication("manual.pdf"));
    setenv("PATH", oldPath.c_str(), 1);
}
