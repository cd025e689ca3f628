// End to end: the UPDATE program's console front end against the reference server, each in a
// process of its own, on a temporary card and a temporary server data folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/TempCard.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;

using test::ReadAll;

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/kivra-e2e-server.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        data = dir;
        ASSERT_EQ(Server({"demo", "--data", data.string()}).status, 0);
        server = std::make_unique<test::BackgroundProcess>(
            KIVRA_SERVER_BINARY,
            std::vector<std::string>{"serve", "--data", data.string(), "--port", "0"});
        const auto line = server->ReadLine();
        ASSERT_TRUE(line && line->starts_with("listening on ")) << line.value_or("(none)");
        url = line->substr(13);
        card.Write("pass.ini", "serial=123456789\r\npass=demo-pass\r\n");
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(data);
    }

    ProcessResult Server(std::vector<std::string> args, std::string input = {}) {
        ProcessOptions options;
        options.input = std::move(input);
        return test::RunProcess(KIVRA_SERVER_BINARY, args, options);
    }
    // Runs the program; with `wrapper`, as the last argument of that command (strace, say).
    ProcessResult Update(std::vector<std::string> args, std::string input = {},
                         std::vector<std::string> wrapper = {}, std::string authority = {}) {
        ProcessOptions options;
        options.input = std::move(input);
        options.directory = card.root().string();
        options.env = {
            {"UPDATE_SERVER_URL", url},
            {"UPDATE_CA_FILE", authority.empty() ? std::nullopt : std::optional(authority)},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", "C.UTF-8"}};
        args.insert(args.begin(), "--console");
        if (wrapper.empty()) {
            return test::RunProcess(KIVRA_UPDATE_BINARY, args, options);
        }
        wrapper.push_back(KIVRA_UPDATE_BINARY);
        wrapper.insert(wrapper.end(), args.begin(), args.end());
        const std::string program = wrapper.front();
        wrapper.erase(wrapper.begin());
        return test::RunProcess(program, wrapper, options);
    }

    fs::path data;
    std::string url;
    std::unique_ptr<test::BackgroundProcess> server;
    test::TempCard card;
};

// The same update over https: the server with a test certificate, the program trusting it
// through UPDATE_CA_FILE only.
TEST_F(EndToEndTest, UpdateOverHttpsWithATestCertificate) {
    const fs::path cert = data / "cert.pem", key = data / "key.pem";
    const ProcessResult made = test::RunProcess(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2",
                             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.err;
    server = std::make_unique<test::BackgroundProcess>(
        KIVRA_SERVER_BINARY,
        std::vector<std::string>{"serve", "--data", data.string(), "--port", "0", "--tls-cert",
                                 cert.string(), "--tls-key", key.string()});
    const auto line = server->ReadLine();
    ASSERT_TRUE(line && line->starts_with("listening on https://")) << line.value_or("(none)");
    url = line->substr(13);

    // Without the test's authority the certificate is refused and nothing is written.
    const ProcessResult refused = Update({"b"});
    EXPECT_NE(refused.status, 0);
    EXPECT_FALSE(card.Exists("ver.dat"));

    const ProcessResult updated = Update({"b"}, {}, {}, cert.string());
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.err, "");
    EXPECT_EQ(card.Read("APP/version.txt"), ReadAll(data / "repository" / "APP" / "version.txt"));
    EXPECT_TRUE(card.Exists("ver.dat"));
}

TEST_F(EndToEndTest, EmptyCardIsBroughtUpToDateAndASecondRunFindsItCurrent) {
    const ProcessResult first = Update({"b"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out.rfind("Connecting to server.. \n", 0), 0u);
    EXPECT_NE(first.out.find("Downloading file: APP\\"), std::string::npos) << first.out;

    // Every file of the server's repository is on the card, byte for byte.
    const fs::path repository = data / "repository";
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(repository)) {
        if (entry.is_regular_file() && entry.file_size() > 0) {
            const fs::path relative = fs::relative(entry.path(), repository);
            EXPECT_EQ(card.Read(relative.string()), ReadAll(entry.path())) << relative;
            ++files;
        }
    }
    EXPECT_GT(files, 0u);
    EXPECT_TRUE(card.Exists("ver.dat"));

    const ProcessResult again = Update({"b"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Connecting to server.. \n");
    EXPECT_EQ(again.err, "");

    // Without b the user is told.
    const ProcessResult told = Update({});
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.err,
              "information: Your software is up to date. No update is required at this time\n");
}

// A copy that replaces one on the card reaches the card before the rename that puts it in place,
// or a power cut could leave the name pointing at data never written. Only the system calls of
// the real program show that: strace records them in order.
TEST_F(EndToEndTest, ReplacedCopyIsSyncedBeforeItsRename) {
    if (test::RunProcess("/usr/bin/strace", {"-V"}).status != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    ASSERT_EQ(Update({"b"}).status, 0);
    std::string damaged = card.Read("APP/diag.bin");
    ASSERT_FALSE(damaged.empty());
    damaged[1000] ^= 0x20;
    card.Write("APP/diag.bin", damaged);

    // LeakSanitizer cannot run under ptrace: off for the traced run of a sanitizer build.
    const fs::path trace = card.root().parent_path() / "trace";
    const ProcessResult r =
        Update({"b"}, {},
               {"/usr/bin/strace", "-f", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
                trace.string(), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(card.Read("APP/diag.bin"), ReadAll(data / "repository" / "APP" / "diag.bin"));

    // The rename onto the card's copy, and the temporary file it came from.
    std::istringstream lines(ReadAll(trace));
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) {
        calls.push_back(line);
    }
    std::string temporary;
    size_t renameAt = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        const size_t at = calls[i].find("rename");
        if (at != std::string::npos && calls[i].find("diag.bin\"") != std::string::npos &&
            calls[i].find(" = 0") != std::string::npos) {
            const size_t open = calls[i].find(".~", at);
            ASSERT_NE(open, std::string::npos) << calls[i];
            temporary = calls[i].substr(open, calls[i].find('"', open) - open);
            renameAt = i;
        }
    }
    ASSERT_LT(renameAt, calls.size()) << "no rename onto APP/diag.bin";
    bool synced = false;
    for (size_t i = 0; i < renameAt; ++i) {
        synced = synced || ((calls[i].find("fsync(") != std::string::npos ||
                             calls[i].find("fdatasync(") != std::string::npos) &&
                            calls[i].find(temporary + ">") != std::string::npos &&
                            calls[i].find(" = 0") != std::string::npos);
    }
    EXPECT_TRUE(synced) << "no sync of " << temporary << " before its rename";
}

TEST_F(EndToEndTest, LogsOnTheCardAreUploadedStoredAndRemoved) {
    card.Write("logs/system.log", "boot ok\n");
    card.Write("logs/2026-12/session-001.log", "P0420\n");
    const ProcessResult r = Update({"b"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(card.Exists("logs/system.log"));
    EXPECT_FALSE(card.Exists("logs/2026-12/session-001.log"));

    const ProcessResult list = Server({"list-uploads", "--data", data.string()});
    ASSERT_EQ(list.status, 0);
    std::map<std::string, std::string> stored;  // name -> contents
    std::istringstream lines(list.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = line.substr(line.rfind('\t') + 1);
        stored[fs::path(path).filename().string()] = ReadAll(path);
    }
    EXPECT_EQ(stored["system.log"], "boot ok\n") << list.out;
    EXPECT_EQ(stored["session-001.log"], "P0420\n") << list.out;
}

TEST_F(EndToEndTest, UserWhoMustRegisterAcceptsThePolicyAndFillsTheForm) {
    ASSERT_EQ(Server({"add-user", "--data", data.string(), "--serial", "555000111", "--password",
                      "fresh-pass"})
                  .status,
              0);
    card.Write("pass.ini", "serial=555000111\r\npass=fresh-pass\r\n");
    const std::string answers =
        "yes\n"
        "Erika Mustermann\nGarage Nord\nParts Ltd\n12345\nHauptstr. 1\nHamburg\n+49 40 1\n"
        "+49 40 2\nerika@example.com\n";
    const ProcessResult r = Update({"b"}, answers);
    EXPECT_EQ(r.status, 1) << "the update turned into a registration";
    EXPECT_NE(r.err.find("Privacy policy\n  "), std::string::npos);
    EXPECT_NE(r.err.find("\ninformation: Please check your email for confirmation message and "
                         "try again\n"),
              std::string::npos)
        << r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
    EXPECT_FALSE(card.Exists("ver.dat"));

    // The server now waits for the confirmation: the next run asks whether to register again.
    const ProcessResult pending = Update({}, "no\n");
    EXPECT_EQ(pending.status, 1);
    EXPECT_EQ(pending.err.rfind("question: A confirmation email was sent", 0), 0u) << pending.err;
}

}  // namespace
}  // namespace kivra
