// update-server's command line: exit codes, the administration commands and `serve`.
#include "net/HttpClient.h"
#include "server/ServerCommandLine.h"
#include "server/StateStore.h"
#include "server/UpdateServer.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivra {
namespace {

namespace fs = std::filesystem;

// Exit code and everything written to the output and error streams by one in-process run.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Prepends the program name as argv[0] and builds a null-terminated argv that points into the
// local args strings, which outlive the call. input stands in for standard input.
Outcome RunServer(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "update-server");
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code =
        server::RunServerCommandLine(static_cast<int>(args.size()), argv.data(), in, out, err);
    return {code, out.str(), err.str()};
}

// Whole file as bytes; binary mode keeps line endings unchanged.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh TempCard. data_ is computed from card_, which works because card_ is
// declared, and so initialized, first.
class ServerCommandLine : public ::testing::Test {
  protected:
    test::TempCard card_;
    const std::string data_ = (card_.root() / "data").string();
};

// Exit code 2 covers malformed command lines: no command, an unknown one, a missing or empty
// --data, an option the command does not take, a repeated option, a missing serial, an unknown
// state, a non-integer or zero version, and a port outside 0 to 65535.
TEST_F(ServerCommandLine, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", "--data", data_},
        {"init"},
        {"init", "--data"},
        {"init", "--data", ""},
        {"init", "--data", data_, "--port", "1"},
        {"init", "--data", data_, "--data", data_},
        {"add-user", "--data", data_},
        {"add-user", "--data", data_, "--serial", "1", "--password", "p", "--state", "gone"},
        {"publish-client", "--data", data_, "--file", "x", "--version", "3.1"},
        {"publish-client", "--data", data_, "--file", "x", "--version", "0"},
        {"serve", "--data", data_, "--port", "70000"},
        {"serve", "--data", data_, "--port", "-1"},
    };
    for (const auto& args : cases) {
        const Outcome outcome = RunServer(args);
        EXPECT_EQ(2, outcome.code) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(outcome.err.empty());
    }
    // --help is not an error: it exits 0 and writes its text to the output stream.
    const Outcome help = RunServer({"--help"});
    EXPECT_EQ(0, help.code);
    EXPECT_NE(std::string::npos, help.out.find("exit status"));
}

// A data folder in use gains neither the demo user, whose password is public, nor demo files;
// a password never has to appear on the command line.
TEST_F(ServerCommandLine, DemoRefusesAFolderInUseAndPasswordsComeFromStandardInput) {
    // With no --password, the password is the first line of input, here "secret" without its
    // newline.
    const Outcome added = RunServer({"add-user", "--data", data_, "--serial", "555"}, "secret\n");
    ASSERT_EQ(0, added.code) << added.err;
    const Outcome demo = RunServer({"demo", "--data", data_});
    EXPECT_EQ(1, demo.code);
    EXPECT_NE(std::string::npos, demo.err.find("already holds data")) << demo.err;
    // The refusal leaves the repository empty and adds no demo user, while the user added earlier
    // still checks.
    EXPECT_TRUE(fs::is_empty(data_ + "/repository"));
    std::string error;
    auto state = server::StateStore::Open(data_ + "/state.sqlite", &error);
    ASSERT_TRUE(state) << error;
    EXPECT_FALSE(state->GetState("123456789"));
    EXPECT_TRUE(state->CheckPassword("555", "secret"));

    const Outcome help = RunServer({"--help"});
    EXPECT_NE(std::string::npos, help.out.find("read from the first line of standard input"));
    EXPECT_NE(std::string::npos, help.out.find("for tests only"));
}

// Exit code 1 is for well-formed commands that fail: a serial already taken, a serial with a path,
// a confirm with nothing pending or for an unknown serial, and a missing file to publish.
TEST_F(ServerCommandLine, FailuresExitWithOne) {
    ASSERT_EQ(0,
              RunServer({"add-user", "--data", data_, "--serial", "42", "--password", "pw"}).code);
    const std::vector<std::vector<std::string>> cases = {
        {"add-user", "--data", data_, "--serial", "42", "--password", "other"},
        {"add-user", "--data", data_, "--serial", "../42", "--password", "pw"},
        {"confirm", "--data", data_, "--serial", "42"},  // nothing sent to confirm yet
        {"confirm", "--data", data_, "--serial", "43"},
        {"publish-client", "--data", data_, "--file", data_ + "/none", "--version", "311"},
    };
    for (const auto& args : cases) {
        const Outcome outcome = RunServer(args);
        EXPECT_EQ(1, outcome.code) << args[0];
        EXPECT_FALSE(outcome.err.empty()) << args[0];
    }
}

// Both ways of giving a password, as a flag and on standard input, must verify; a one-character
// change must not.
TEST_F(ServerCommandLine, PasswordsAreStoredOnlyAsSaltedHashes) {
    ASSERT_EQ(0, RunServer({"add-user", "--data", data_, "--serial", "1", "--password",
                            "correct horse battery"})
                     .code);
    ASSERT_EQ(
        0,
        RunServer({"add-user", "--data", data_, "--serial", "2"}, "correct horse battery\n").code);

    std::string error;
    auto state = server::StateStore::Open(fs::path(data_) / "state.sqlite", &error);
    ASSERT_TRUE(state) << error;
    EXPECT_TRUE(state->CheckPassword("1", "correct horse battery"));
    EXPECT_TRUE(state->CheckPassword("2", "correct horse battery"));
    EXPECT_FALSE(state->CheckPassword("1", "correct horse batter"));
    // Closing the store first means the byte scan below sees what is on disk.
    state.reset();

    // Concatenates every regular file directly in the data folder, without recursing, and searches
    // the bytes for the plain password.
    std::string files;
    for (const auto& entry : fs::directory_iterator(data_)) {
        if (entry.is_regular_file()) {
            files += ReadFile(entry.path());
        }
    }
    EXPECT_EQ(std::string::npos, files.find("correct horse"));
}

TEST_F(ServerCommandLine, DemoServesItsUserRepositoryAndManual) {
    const Outcome demo = RunServer({"demo", "--data", data_});
    ASSERT_EQ(0, demo.code) << demo.err;
    // The demo output never prints the demo password.
    EXPECT_EQ(std::string::npos, demo.out.find("demo-pass"));
    EXPECT_EQ(0, RunServer({"demo", "--data", data_}).code) << "a second run keeps what is there";

    server::ServerOptions options;
    options.dataDir = data_;
    // Port 0 takes an ephemeral port, read back through baseUrl(); log lines are discarded.
    options.port = 0;
    options.log = [](const std::string&) {};
    server::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    HttpClient client;
    client.AddField(u"serial=123456789&pwd=demo-pass&clientversion=310");
    client.SetUrl(server.baseUrl() + "script/update.php");
    ASSERT_EQ(0, client.Perform());
    const std::string list(client.body());
    ASSERT_EQ('L', list[0]);
    // The count is big-endian in header bytes 2 and 3; bytes 0x00 0x07 give 7.
    const size_t n = static_cast<uint8_t>(list[2]) * 256u + static_cast<uint8_t>(list[3]);
    EXPECT_GE(n, 5u);
    ASSERT_EQ(4 + 284 * n, list.size());
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) {
        // Each record starts with its NUL-terminated path, so c_str() plus the record offset reads
        // just the path.
        paths.emplace_back(list.c_str() + 4 + 284 * i);
    }
    // Listed paths use backslashes as separators.
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "Reports\\table.css"));
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), "Reports\\Archive\\table.css"));

    // Clears the earlier fields and response so the manual request starts clean.
    client.ClearFields();
    client.ResetResponse();
    client.AddField(u"serial=123456789&pwd=demo-pass");
    client.SetUrl(server.baseUrl() + "script/manual.php");
    ASSERT_EQ(0, client.Perform());
    const std::string reply(client.body());
    // substr(8) drops the 8-byte "PDF AT: " prefix and leaves the URL to download.
    ASSERT_EQ("PDF AT: http://", reply.substr(0, 15));
    HttpClient download;
    download.SetUrl(std::string_view(reply).substr(8));
    ASSERT_EQ(0, download.Perform());
    const std::string pdf(download.body());
    ASSERT_EQ("%PDF-", pdf.substr(0, 5));
    // startxref names the offset of the cross-reference table, whose entries name each object.
    const size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(std::string::npos, startxref);
    // +10 skips "startxref\n"; stoul reads the decimal offset that follows.
    const size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ("xref\n", pdf.substr(xref, 5));
    // Skips "xref\n" (5 bytes), a 4-byte subsection header and the 20-byte entry for object 0. It
    // then reads the 10-digit offset of object 1, which must point at "1 0 obj".
    const size_t first = std::stoul(pdf.substr(xref + 5 + 4 + 20, 10));
    EXPECT_EQ("1 0 obj", pdf.substr(first, 7));
}

// Runs the real binary so the printed address line and the exit status after SIGTERM can be
// checked.
TEST_F(ServerCommandLine, ServePrintsItsAddressAndStopsOnSigterm) {
    ASSERT_EQ(0, RunServer({"demo", "--data", data_}).code);
    const std::string program = std::string(KIVRA_BINARY_DIR) + "/server/update-server";
    int out[2];
    ASSERT_EQ(0, pipe(out));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // In the child, standard output becomes the pipe's write end and standard error goes to
        // /dev/null.
        dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execl(program.c_str(), program.c_str(), "serve", "--data", data_.c_str(), "--port", "0",
              static_cast<char*>(nullptr));
        // Reached only if execl fails; 127 marks that.
        _exit(127);
    }
    // The parent closes its write end so fgets sees end of file if the child exits without
    // printing.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = "";
    const bool gotLine = fgets(line, sizeof line, stream) != nullptr;
    fclose(stream);

    std::string listening(line);
    const std::string prefix = "listening on http://127.0.0.1:";
    bool answered = false;
    // The server is contacted only when a whole, correctly prefixed line arrived, which keeps the
    // later checks from using a partial line.
    if (gotLine && listening.rfind(prefix, 0) == 0 && listening.back() == '\n') {
        HttpClient client;
        client.AddField(u"serial=123456789&pwd=demo-pass&clientversion=310");
        client.SetUrl(listening.substr(13, listening.size() - 14) + "script/update.php");
        answered = client.Perform() == 0 && client.body().substr(0, 1) == "L";
    }
    // SIGTERM is sent even after a failed exchange, and waitpid reaps the child before its exit
    // status is checked.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);

    EXPECT_EQ(0, listening.rfind(prefix, 0)) << listening;
    // The character before the newline must be '/', so the appended "script/update.php" forms a
    // valid path.
    EXPECT_EQ('/', listening[listening.size() - 2]);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace kivra
