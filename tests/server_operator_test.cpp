// What an operator uses: the settings file and check-config, the request log with its rotation,
// /healthz, and the administration commands, against a real server process.
#include "server/ServerCommandLine.h"
#include "server/StateStore.h"
#include "server_fixture.h"
#include "support/ChildProcess.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string_view>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ServerProcess;
using test::ToolClient;

// The same executable serves and runs every administration command; Admin starts it as a child
// process, so each command is judged only by its exit status and its out and err text.
const std::string kProgram = std::string(KIVRA_BINARY_DIR) + "/server/update-server";

// The input string goes to the child's standard input, which is how add-user and set-password get
// a password: one line ending in a newline, as in "pw\n".
test::ProcessResult Admin(const std::vector<std::string>& args, const std::string& input = "") {
    test::ProcessOptions options;
    options.input = input;
    return test::RunProcess(kProgram, args, options);
}

// Each test gets a fresh data folder that the real init and add-user commands set up. Serial 100
// is registered with password pw, and there is one repository file and one manual, so a test can
// log in and fetch files at once.
class ServerOperator : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = card_.root() / "data";
        // init runs before add-user so that add-user has a data folder and state to write into.
        ASSERT_EQ(0, Admin({"init", "--data", data_.string()}).status);
        ASSERT_EQ(0, Admin({"add-user", "--data", data_.string(), "--serial", "100", "--state",
                            "registered"},
                           "pw\n")
                         .status);
        // These three bytes come back after the "BF" prefix when get.php serves file 0, as in the
        // TLS test's "BFabc".
        test::WriteAll(data_ / "repository" / "a.bin", "abc");
        // manual.php points at this file; publish-manual later replaces it.
        test::WriteAll(data_ / "manual" / "guide.pdf", "%PDF-1.4 manual");
    }

    test::TempCard card_;
    fs::path data_;
};

// The file's lines are 1 comment, 2 port, 3 threads, 4 blank, 5 prot, 6 port again, 7 public-url,
// 8 "just words" and 9 tls-cert. The tls-cert mistake concerns the whole file, so it has no line
// number.
TEST_F(ServerOperator, CheckConfigNamesEachMistakeWithItsLine) {
    test::WriteAll(data_ / "server.conf",
                   "# settings\n"
                   "port = 8471\n"
                   "threads = lots\n"
                   "\n"
                   "prot = 1\n"
                   "port = 8472\n"
                   "public-url = ftp://example.com/\n"
                   "just words\n"
                   "tls-cert = /etc/cert.pem\n");
    const auto bad = Admin({"check-config", "--data", data_.string()});
    // Exit status 1 means the settings file is wrong; 2 is kept for bad command-line arguments, as
    // the last two checks show.
    EXPECT_EQ(1, bad.status);
    const std::string file = (data_ / "server.conf").string();
    // Every mistake must appear in the one run, so checking does not stop at the first bad line.
    for (const std::string& expected :
         {file + ":3: threads must be a whole number from 1 to 4096",
          file + ":5: unknown setting \"prot\"", file + ":6: port is set twice",
          file + ":7: public-url must be an address starting with http:// or https://",
          file + ":8: expected key = value", file + ": tls-cert and tls-key go together"}) {
        EXPECT_NE(std::string::npos, bad.err.find(expected)) << bad.err;
    }
    test::WriteAll(data_ / "server.conf", "port = 8471\nhistory-days = 30\n");
    const auto good = Admin({"check-config", "--data", data_.string()});
    EXPECT_EQ(0, good.status) << good.err;
    EXPECT_EQ("settings are fine\n", good.out);
    // A bad command-line value gives 2 even when the file is fine, and serve refuses threads 0 the
    // same way instead of starting.
    EXPECT_EQ(2, Admin({"check-config", "--data", data_.string(), "--port", "x"}).status);
    EXPECT_EQ(2, Admin({"serve", "--data", data_.string(), "--threads", "0"}).status);
}

// The file's settings apply, the command line's win over them; the log is one line per request
// in a file that SIGHUP reopens after a rotation.
TEST_F(ServerOperator, SettingsFileLogFileRotationAndHealth) {
    // The log lies outside the data folder, so renaming it below touches nothing the server keeps
    // there.
    const fs::path log = card_.root() / "requests.log";
    test::WriteAll(data_ / "server.conf",
                   "port = 1\npublic-url = https://updates.example.com/kv\n"
                   "log-file = " +
                       log.string() + "\n");
    // `--port 0` wins over the file's port 1, which could not be bound.
    ServerProcess server(data_);
    ASSERT_GT(server.port(), 1) << server.log();
    ToolClient tool(server.port());
    // The file's public-url, including its path /kv, becomes the prefix of the manual's address.
    EXPECT_EQ("PDF AT: https://updates.example.com/kv/manual/guide.pdf",
              tool.Post("/script/manual.php", "serial=100&pwd=pw")->body);
    EXPECT_EQ('L', tool.Login("100", "pw")->body.at(0));
    EXPECT_EQ("OK", tool.http().Get("/healthz")->body);

    // A request's line is written once its reply has gone out: the log is read until it holds
    // every line looked for, or two seconds have passed.
    auto readLogUntil = [&log](std::initializer_list<std::string_view> lines) {
        std::string text = test::ReadAll(log);
        // This is true while any wanted line is still absent; text is captured by reference, so
        // each reread is seen.
        auto missing = [&text, lines] {
            return std::any_of(lines.begin(), lines.end(), [&text](std::string_view line) {
                return text.find(line) == std::string::npos;
            });
        };
        // At most 100 tries of 20 ms each, which is the two seconds.
        for (int i = 0; i < 100 && missing(); ++i) {
            std::this_thread::sleep_for(20ms);
            text = test::ReadAll(log);
        }
        return text;
    };
    const std::string first =
        readLogUntil({"/script/update.php", "/script/manual.php", "GET /healthz 200"});
    // A line holds a UTC timestamp with milliseconds, the client address, the serial, method, path
    // and status, then two whole numbers, the last followed by ms.
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 100 POST /script/update\.php 200 \d+ \d+ms\n)");
    EXPECT_TRUE(std::regex_search(first, line)) << first;
    // The manual request also logs serial 100, although that serial came in the form body and not
    // from a session.
    EXPECT_NE(std::string::npos, first.find(" 100 POST /script/manual.php 200 ")) << first;

    // After the rename the server still writes to its open descriptor, now requests.log.1; only
    // SIGHUP makes it open the path again and so create a new requests.log.
    fs::rename(log, card_.root() / "requests.log.1");
    EXPECT_EQ(0, kill(server.pid(), SIGHUP));
    // Waits up to one second, 50 tries of 20 ms, for the reopened file to appear.
    for (int i = 0; i < 50 && !fs::exists(log); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(log));
    // A data folder that cannot take an upload is unhealthy.
    fs::remove_all(data_ / "uploads" / ".staging");
    test::WriteAll(data_ / "uploads" / ".staging", "in the way");
    const auto sick = tool.http().Get("/healthz");
    EXPECT_EQ(503, sick->status);
    EXPECT_EQ("ERR the uploads folder cannot be written", sick->body);
    const std::string second = readLogUntil({"GET /healthz 503"});
    EXPECT_NE(std::string::npos, second.find("GET /healthz 503")) << second;
    // The earlier requests went to the rotated file only, so the new log starts empty rather than
    // copying them over.
    EXPECT_EQ(std::string::npos, second.find("/script/update.php")) << second;
    // A clean stop must end the process with status 0.
    EXPECT_EQ(0, server.Stop());
}

TEST_F(ServerOperator, AdministrationCommandsDoWhatHelpSays) {
    const std::string data = data_.string();
    const auto help = Admin({"--help"});
    for (const char* command :
         {"list-users", "show-user", "set-password", "set-state", "delete-user", "list-pending",
          "confirm", "publish-manual", "backup", "prune", "check-config"}) {
        EXPECT_NE(std::string::npos, help.out.find(command)) << command;
    }
    // Serial 200 is added without --state; it is set to pending below and confirmed later.
    ASSERT_EQ(0, Admin({"add-user", "--data", data, "--serial", "200"}, "old\n").status);
    EXPECT_EQ(0, Admin({"set-password", "--data", data, "--serial", "200"}, "new secret\n").status);
    // An unknown serial is an operation failure (1), unlike an invalid state value, which is an
    // argument error (2).
    EXPECT_EQ(1, Admin({"set-password", "--data", data, "--serial", "999"}, "x\n").status);
    EXPECT_EQ(0,
              Admin({"set-state", "--data", data, "--serial", "200", "--state", "pending"}).status);
    EXPECT_EQ(2, Admin({"set-state", "--data", data, "--serial", "200", "--state", "gone"}).status);
    const auto users = Admin({"list-users", "--data", data});
    EXPECT_EQ(0, users.status);
    EXPECT_NE(std::string::npos, users.out.find("100\tregistered")) << users.out;
    EXPECT_NE(std::string::npos, users.out.find("200\tpending")) << users.out;
    // Only 200 is pending, so its line comes first in the output.
    EXPECT_EQ(0u, Admin({"list-pending", "--data", data}).out.find("200\t"));
    const auto shown = Admin({"show-user", "--data", data, "--serial", "200"});
    EXPECT_NE(std::string::npos, shown.out.find("state\tpending")) << shown.out;
    // confirm turns pending into registered, which the backup check at the end relies on.
    EXPECT_EQ(0, Admin({"confirm", "--data", data, "--serial", "200"}).status);

    test::WriteAll(card_.root() / "new-guide.pdf", "%PDF-1.4 new");
    EXPECT_EQ(0, Admin({"publish-manual", "--data", data, "--file",
                        (card_.root() / "new-guide.pdf").string()})
                     .status);
    // Publishing removes the old manual; manual.php then names the new file.
    EXPECT_FALSE(fs::exists(data_ / "manual" / "guide.pdf"));

    // The new password works and the backup is taken while the server serves.
    ServerProcess server(data_);
    ToolClient tool(server.port());
    EXPECT_EQ('L', tool.Login("200", "new secret")->body.at(0));
    // Without a public-url the address is built from the server's own host and port over plain
    // http. The space in the password is sent as %20.
    EXPECT_EQ("PDF AT: http://127.0.0.1:" + std::to_string(server.port()) + "/manual/new-guide.pdf",
              tool.Post("/script/manual.php", "serial=200&pwd=new%20secret")->body);
    const fs::path copy = card_.root() / "backup.sqlite";
    // The backup is taken while the server is running and holds the state open.
    const auto backup = Admin({"backup", "--data", data, "--to", copy.string()});
    EXPECT_EQ(0, backup.status) << backup.err;
    std::string error;
    auto saved = server::StateStore::Open(copy, &error);
    ASSERT_TRUE(saved) << error;
    // The two users are 100 from the fixture and 200.
    EXPECT_EQ(2, saved->CountUsers());
    EXPECT_EQ(server::UserState::Registered, saved->GetState("200"));

    EXPECT_EQ(0, Admin({"delete-user", "--data", data, "--serial", "200"}).status);
    // The deletion reaches the running server at once: a fresh client's login gets the 'I'
    // refusal.
    EXPECT_EQ('I', ToolClient(server.port()).Login("200", "new secret")->body.at(0));
    // A second delete of the same serial fails with 1.
    EXPECT_EQ(1, Admin({"delete-user", "--data", data, "--serial", "200"}).status);
    const auto pruned = Admin({"prune", "--data", data, "--history-days", "30"});
    EXPECT_EQ(0, pruned.status);
    // Nothing in a fresh folder is older than 30 days, so both counts are 0.
    EXPECT_EQ(0u, pruned.out.find("removed 0 expired session(s), 0 history row(s)")) << pruned.out;
}

// Over TLS: a client that trusts the test's certificate runs the protocol; the session cookie
// is Secure and the addresses in replies say https.
TEST_F(ServerOperator, ServesTlsWithSecureCookieAndHttpsAddresses) {
    const fs::path cert = card_.root() / "cert.pem", key = card_.root() / "key.pem";
    const auto made = test::RunProcess(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2",
                             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(0, made.status) << made.err;
    EXPECT_EQ(
        2, Admin({"check-config", "--data", data_.string(), "--tls-cert", cert.string()}).status);
    ServerProcess server(data_, {"--tls-cert", cert.string(), "--tls-key", key.string()});
    ASSERT_GT(server.port(), 0) << server.log();

    httplib::SSLClient client("127.0.0.1", server.port());
    // The self-signed certificate serves as its own trusted authority; with verification on, any
    // other certificate fails the request.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto list = client.Post("/script/update.php", "serial=100&pwd=pw&clientversion=310",
                                  "application/x-www-form-urlencoded");
    ASSERT_TRUE(list) << httplib::to_string(list.error());
    EXPECT_EQ('L', list->body.at(0));
    const std::string cookie = list->get_header_value("Set-Cookie");
    EXPECT_NE(std::string::npos, cookie.find("; Secure")) << cookie;
    const auto file =
        client.Post("/script/get.php", {{"Cookie", cookie.substr(0, cookie.find(';'))}}, "f=0",
                    "application/x-www-form-urlencoded");
    EXPECT_EQ("BFabc", file->body);
    EXPECT_EQ(
        "PDF AT: https://127.0.0.1:" + std::to_string(server.port()) + "/manual/guide.pdf",
        client.Post("/script/manual.php", "serial=100&pwd=pw", "application/x-www-form-urlencoded")
            ->body);

    // Plain HTTP on the TLS port gets no reply, and a bad key does not start.
    EXPECT_FALSE(ToolClient(server.port()).Login("100", "pw"));
    test::WriteAll(card_.root() / "bad-key.pem", "not a key");
    const auto bad = Admin({"serve", "--data", data_.string(), "--port", "0", "--tls-cert",
                            cert.string(), "--tls-key", (card_.root() / "bad-key.pem").string()});
    // A key that cannot be loaded stops serve at start with status 1, not 2, because the arguments
    // themselves are well formed.
    EXPECT_EQ(1, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("cannot use the TLS certificate")) << bad.err;
}

}  // namespace
}  // namespace kivra
