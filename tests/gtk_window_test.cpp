// End to end with the window: the UPDATE program on a virtual display against the reference
// server, played by the window's own test hook (KIVRA_GTK_SCRIPT), each in a process of its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempCard.h"
#include "support/VirtualDisplay.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;

using test::ReadAll;

class WindowEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(test::VirtualDisplay::Get().empty()) << "no virtual display";
        // Each test gets a fresh data directory for the server, removed again in TearDown.
        char dir[] = "/tmp/kivra-gtk-server.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        data = dir;
        // The "demo" command seeds the data directory, which every later server call needs.
        ASSERT_EQ(Server({"demo", "--data", data.string()}).status, 0);
        card.Write("pass.ini", "serial=123456789\r\npass=demo-pass\r\n");
        shots = fs::path(KIVRA_BINARY_DIR) / "gtk-shots";
        fs::create_directories(shots);
    }
    void TearDown() override {
        // The server is released before its data directory is removed.
        server.reset();
        fs::remove_all(data);
    }

    void Serve() {
        // Port 0 leaves the choice of port to the system; the server reports its address in its
        // first line, and 13 is the length of "listening on ".
        server = std::make_unique<test::BackgroundProcess>(
            KIVRA_SERVER_BINARY,
            std::vector<std::string>{"serve", "--data", data.string(), "--port", "0"});
        const auto line = server->ReadLine();
        ASSERT_TRUE(line && line->starts_with("listening on ")) << line.value_or("(none)");
        url = line->substr(13);
    }
    ProcessResult Server(std::vector<std::string> args) {
        return test::RunProcess(KIVRA_SERVER_BINARY, args);
    }
    // The window, played by `script`; console runs take --console and `input`.
    ProcessResult Update(std::vector<std::string> args, const std::string& script,
                         const std::string& input = {},
                         std::map<std::string, std::optional<std::string>> env = {}) {
        // Each run overwrites the script left by the previous one.
        const fs::path scriptFile = data / "script.txt";
        std::ofstream(scriptFile) << script;
        ProcessOptions options;
        options.input = input;
        options.directory = card.root().string();
        options.env = std::move(env);
        // insert leaves keys that are already present alone, so an environment the caller passes
        // wins over these defaults; the Japanese test relies on this for LANG.
        options.env.insert({{"UPDATE_SERVER_URL", url},
                            {"LC_ALL", std::nullopt},
                            {"LC_MESSAGES", std::nullopt},
                            {"LANG", "C.UTF-8"},
                            {"KIVRA_GTK_SCRIPT", scriptFile.string()},
                            {"KIVRA_GTK_SHOTS", shots.string()}});
        return test::RunProcess(KIVRA_UPDATE_BINARY, args, options);
    }
    // Files the card holds that no complete update wrote: temporary files of any kind.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> found;
        // Files whose names begin with ".~" are counted anywhere on the card, however deep.
        for (const auto& e : fs::recursive_directory_iterator(card.root())) {
            if (e.path().filename().string().starts_with(".~")) {
                found.push_back(e.path().string());
            }
        }
        return found;
    }

    fs::path data;
    fs::path shots;
    std::string url;
    std::unique_ptr<test::BackgroundProcess> server;
    test::TempCard card;
};

TEST_F(WindowEndToEndTest, BatchRunUpdatesAFreshCardAndEndsByItself) {
    Serve();
    const ProcessResult r = Update({"b"}, "wait 102\nshot e2e-main-batch\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty stderr shows the window opened and nothing fell back or warned.
    EXPECT_EQ(r.err, "") << "the window opened: no fallback line, no toolkit warning";

    const fs::path repository = data / "repository";
    size_t files = 0;
    // Every non-empty file in the server's repository must be on the card at the same relative
    // path, byte for byte; empty files are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(repository)) {
        if (entry.is_regular_file() && entry.file_size() > 0) {
            const fs::path relative = fs::relative(entry.path(), repository);
            EXPECT_EQ(card.Read(relative.string()), ReadAll(entry.path())) << relative;
            ++files;
        }
    }
    EXPECT_GT(files, 0u);
    // ver.dat is expected only after a complete update.
    EXPECT_TRUE(card.Exists("ver.dat"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// Width and height of a PNG file, from its header.
std::pair<int, int> PngSize(const fs::path& path) {
    // A PNG has an 8-byte signature, then the IHDR chunk's length and type, so the big-endian
    // width sits at offset 16 and the height at 20; anything shorter than 24 bytes gives {0, 0}.
    const std::string bytes = ReadAll(path);
    if (bytes.size() < 24) {
        return {0, 0};
    }
    auto word = [&bytes](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    return {word(16), word(20)};
}

// A Japanese desktop (its locale also steers the font matching) shows the same dialog, in
// Japanese, at the same size: the dialog units come from the dialog font, not the locale's.
TEST_F(WindowEndToEndTest, JapaneseDesktopShowsTheJapaneseWindowAtTheSameSize) {
    Serve();
    // Both runs play the same script and differ only in LANG and the shot's name.
    const ProcessResult en =
        Update({}, "wait 102\nshot e2e-main-en\nclick 1\n", "", {{"LANG", "C.UTF-8"}});
    ASSERT_EQ(en.status, 0) << en.err;
    const ProcessResult ja =
        Update({}, "wait 102\nshot e2e-main-ja\nclick 1\n", "", {{"LANG", "ja_JP.UTF-8"}});
    ASSERT_EQ(ja.status, 0) << ja.err;
    const auto enSize = PngSize(shots / "e2e-main-en.png");
    EXPECT_GT(enSize.first, 0);
    // Equal pixel sizes show that the locale does not change the dialog's layout.
    EXPECT_EQ(PngSize(shots / "e2e-main-ja.png"), enSize);
}

TEST_F(WindowEndToEndTest, UserWhoMustRegisterGoesThroughTheAgreementAndTheForm) {
    // Adds a user for whom an update run turns into a registration.
    ASSERT_EQ(Server({"add-user", "--data", data.string(), "--serial", "555000111", "--password",
                      "fresh-pass"})
                  .status,
              0);
    Serve();
    card.Write("pass.ini", "serial=555000111\r\npass=fresh-pass\r\n");
    // The script goes through the agreement, fills every field of the form, sends it, answers the
    // box that follows, and closes the main window once it is back.
    const ProcessResult r = Update({}, R"(wait 102
click 1000
wait 131
click 1
wait 129
type 1004 Erika Mustermann
type 1005 Garage Nord
type 1013 Parts Ltd
type 1011 12345
type 1006 Hauptstr. 1
type 1007 Hamburg
type 1008 +49 40 1
type 1009 +49 40 2
type 1010 erika@example.com
click 1
box
answer ok
wait 102
expect 1000 Start update
click 1
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(card.Exists("ver.dat")) << "the update turned into a registration";

    // The server has the registration and waits for its confirmation.
    const ProcessResult pending = Update({"--console"}, "", "no\n");
    EXPECT_EQ(pending.err.rfind("question: A confirmation email was sent", 0), 0u) << pending.err;
}

TEST_F(WindowEndToEndTest, ClosingTheWindowDuringADownloadLeavesNoPartOfItOnTheCard) {
    // One file large enough to be caught while it comes in.
    {
        std::ofstream big(data / "repository" / "Data" / "big.bin", std::ios::binary);
        // A 1 MiB block whose bytes vary with their position, written 300 times: 300 MiB, enough
        // to close the window in mid-transfer.
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 2654435761u >> 24);
        }
        for (int i = 0; i < 300; ++i) {
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    Serve();
    // The window is closed as soon as the file label shows big.bin in progress.
    const ProcessResult r = Update({}, R"(wait 102
click 1000
expect 1046 big.bin -
close
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    const std::string copy = card.Read("Data/big.bin");
    // The card may hold the big file complete or not at all, never in part.
    EXPECT_TRUE(copy.empty() || copy == ReadAll(data / "repository" / "Data" / "big.bin"))
        << "a file on the card is whole or absent";
    EXPECT_FALSE(card.Exists("ver.dat")) << "the run did not claim files it has not got";
}

TEST_F(WindowEndToEndTest, ManualIsSavedWhereTheUserChoosesAfterTheReplaceQuestionAndOpened) {
    Serve();
    // A desktop whose default PDF viewer writes down what it was asked to open.
    const fs::path desktop = data / "desktop";
    fs::create_directories(desktop / "share" / "applications");
    fs::create_directories(desktop / "config");
    const fs::path viewer = desktop / "viewer.sh";
    // The viewer writes its argument to a .tmp file and renames it, so "opened" only ever appears
    // complete; the polling below relies on this.
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (desktop / "opened").string()
                          << ".tmp\" && mv \"" << (desktop / "opened").string() << ".tmp\" \""
                          << (desktop / "opened").string() << "\"\n";
    fs::permissions(viewer, fs::perms::owner_all);
    // A desktop entry for PDF files, made the default by mimeapps.list; the XDG variables passed
    // to the run point at both.
    std::ofstream(desktop / "share" / "applications" / "kivra-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" << viewer.string()
        << " %f\nMimeType=application/pdf;\n";
    std::ofstream(desktop / "config" / "mimeapps.list")
        << "[Default Applications]\napplication/pdf=kivra-test-viewer.desktop\n";

    // The chosen name exists already: the chooser asks, and the answer is to replace it.
    const fs::path saveDir = data / "saved here";
    fs::create_directories(saveDir);
    const fs::path chosen = saveDir / "guide.pdf";
    // A file already at the chosen path makes the chooser ask whether to replace it.
    std::ofstream(chosen) << "an older copy";
    const ProcessResult r = Update({},
                                   "wait 102\nclick 1010\nbox\nshot save-dialog-en\nsave " +
                                       chosen.string() + "\nreplace yes\nwait 102\nclick 1\n",
                                   "",
                                   {{"XDG_DATA_HOME", (desktop / "share").string()},
                                    {"XDG_CONFIG_HOME", (desktop / "config").string()}});
    ASSERT_EQ(r.status, 0) << r.err;

    std::string served;
    // The manual directory is expected to hold one file; `served` keeps the last one listed.
    for (const auto& e : fs::directory_iterator(data / "manual")) {
        served = ReadAll(e.path());
    }
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(ReadAll(chosen), served);
    // The viewer starts on its own; give it a moment.
    const fs::path opened = desktop / "opened";
    // Polls for up to 100 × 50 ms, five seconds in all, since the viewer starts on its own.
    for (int i = 0; i < 100 && !fs::exists(opened); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadAll(opened), chosen.string());
}

}  // namespace
}  // namespace kivra
