// What one client, or a few, cannot do to the reference server: send bodies without bound or
// without a session, hold its workers with slow or idle connections, burn its cores on
// password checks, forge its log lines, read its private files, or end its serving by
// exhausting its descriptors; and what a valid client may: long registrations, Range headers
// on a kept-alive connection.
#include "server/AdminCommands.h"
#include "server/StateStore.h"
#include "server/UpdateServer.h"
#include "server_fixture.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::AdminCommands;
using server::UserState;
using test::ToolClient;

class ServerLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = card_.root() / "data";
        AdminCommands admin(data_);
        std::string error;
        ASSERT_TRUE(admin.Init(&error)) << error;
        ASSERT_TRUE(admin.AddUser("100", "pw", UserState::Registered, &error)) << error;
        ASSERT_TRUE(admin.AddUser("200", "pw2", UserState::Registered, &error)) << error;
        test::WriteAll(data_ / "repository" / "a.bin", std::string(5000, 'a'));
        test::WriteAll(data_ / "manual" / "guide.pdf", "%PDF-1.4 a small manual");
        options_.dataDir = data_;
        options_.port = 0;
        options_.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_ += line + "\n";
        };
    }

    void Start() {
        server_ = std::make_unique<server::UpdateServer>(options_);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }

    std::string Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    test::TempCard card_;
    fs::path data_;
    server::ServerOptions options_;
    std::mutex logMutex_;
    std::string log_;
    std::unique_ptr<server::UpdateServer> server_;
};

// Sends the headers and a first piece of the body, then reads: the refusal must come before
// the rest of the body is sent, and the connection must end after it.
std::string RefusalBeforeTheBody(int port, const std::string& path, const std::string& cookie,
                                 const std::string& framing = "Transfer-Encoding: chunked") {
    const int fd = test::Connect(port);
    EXPECT_GE(fd, 0);
    test::SendAll(fd, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + framing + "\r\n" +
                          (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                          "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                          "10000\r\n" +
                          std::string(0x10000, 'f'));
    bool closed = false;
    const std::string reply = test::ReceiveUntilClosed(fd, 5s, &closed);
    EXPECT_TRUE(closed) << path;
    close(fd);
    return reply;
}

TEST_F(ServerLimits, BodiesAreBoundedChunkedOrNotAndRefusedUnreadWithoutSession) {
    options_.payloadMax = 1 << 20;
    Start();
    const int port = server_->port();
    for (const char* script : {"/script/get.php", "/script/logupload.php", "/script/register.php",
                               "/script/logsetdir.php"}) {
        const std::string reply = RefusalBeforeTheBody(port, script, "");
        EXPECT_EQ(0u, reply.find("HTTP/1.1 403")) << script << ": " << reply;
        EXPECT_NE(std::string::npos, reply.find("ERR no session")) << script;
    }

    ToolClient tool(port);
    ASSERT_EQ('L', tool.Login("100", "pw")->body.at(0));
    // Over the limit with a length: refused before the body; chunked: cut off at the limit.
    for (const char* script : {"/script/get.php", "/script/logupload.php"}) {
        const std::string reply =
            RefusalBeforeTheBody(port, script, tool.cookie(), "Content-Length: 1048577000");
        EXPECT_EQ(0u, reply.find("HTTP/1.1 413")) << reply;
    }
    {
        const int fd = test::Connect(port);
        std::string head =
            "POST /script/logupload.php HTTP/1.1\r\nHost: x\r\nCookie: " + tool.cookie() +
            "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        test::SendAll(fd, head);
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'y') + "\r\n";
        for (int i = 0; i < 200 && test::SendAll(fd, chunk); ++i) {
        }
        test::SendAll(fd, "0\r\n\r\n");
        bool closed = false;
        const std::string reply = test::ReceiveUntilClosed(fd, 5s, &closed);
        EXPECT_EQ(0u, reply.find("HTTP/1.1 413")) << reply;
        EXPECT_TRUE(closed);
        close(fd);
    }
    EXPECT_TRUE(test::UploadFiles(data_ / "uploads").empty());
    // Within the limit an upload still goes through.
    EXPECT_EQ("OK", tool.Upload("ok.log", std::string(1 << 19, 'z'))->body);
}

// Fifty connections that send a header byte now and then, or nothing at all, against a pool of
// eight workers: ordinary requests are still answered, and each slow one is closed by its
// header deadline.
TEST_F(ServerLimits, SlowAndIdleConnectionsDoNotStarveTheRest) {
    options_.threads = 8;
    options_.limits.headerTimeout = 3s;
    Start();
    const int port = server_->port();
    std::atomic<bool> done{false};
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        slow.push_back(test::Connect(port));
        ASSERT_GE(slow.back(), 0);
    }
    std::thread trickle([&] {
        const std::string request = "POST /script/update.php HTTP/1.1\r\nHost: x\r\n";
        for (size_t k = 0; !done && k < request.size(); ++k) {
            for (size_t i = 0; i < slow.size(); i += 2) {  // half trickle, half stay silent
                send(slow[i], &request[k], 1, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        ToolClient tool(port);
        tool.http().set_read_timeout(5, 0);
        tool.http().set_connection_timeout(5, 0);
        const auto reply = tool.Post("/script/manual.php", "serial=100&pwd=pw");
        answered += reply && reply->body.rfind("PDF AT: ", 0) == 0;
    }
    EXPECT_EQ(20, answered);
    done = true;
    trickle.join();
    for (int fd : slow) {
        bool closed = false;
        test::ReceiveUntilClosed(fd, 10s, &closed);
        EXPECT_TRUE(closed) << "a slow connection outlived its header deadline";
        close(fd);
    }
}

TEST_F(ServerLimits, FailedLoginsAreLimitedPerAddressAndPerSerial) {
    options_.login.failuresPerAddress = 5;
    options_.login.failuresPerSerial = 3;
    Start();
    const int port = server_->port();
    // Per address: five failures on different serials, then even a right password waits.
    ToolClient a(port, "127.0.0.2");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("I: incorrect serial number or password",
                  a.Login("9" + std::to_string(i), "wrong")->body);
    }
    const auto blocked = a.Login("100", "pw");
    EXPECT_EQ(429, blocked->status);
    EXPECT_EQ(0u, blocked->body.find("E: too many failed logins; try again in ")) << blocked->body;
    EXPECT_TRUE(blocked->has_header("Retry-After"));
    EXPECT_EQ(429, a.Post("/script/manual.php", "serial=100&pwd=pw")->status);
    // Per serial, from addresses of their own, an unknown serial counted like a known one.
    for (const char* serial : {"200", "no-such-serial"}) {
        for (int i = 0; i < 3; ++i) {
            ToolClient from(port, ("127.0.1." + std::to_string(i + 1)).c_str());
            EXPECT_EQ('I', from.Login(serial, "wrong")->body.at(0));
        }
        ToolClient fresh(port, "127.0.2.1");
        EXPECT_EQ(429, fresh.Login(serial, "pw2")->status) << serial;
    }
    // Others are not held up.
    ToolClient other(port, "127.0.3.1");
    EXPECT_EQ('L', other.Login("100", "pw")->body.at(0));
    EXPECT_NE(std::string::npos, Log().find("too many failed logins")) << Log();
}

TEST_F(ServerLimits, LogLinesCannotBeForged) {
    Start();
    const int fd = test::Connect(server_->port());
    test::SendAll(fd,
                  "GET /manual/x%0a127.0.0.1%20POST%20/script/update.php%20200%1b[2J HTTP/1.1\r\n"
                  "Host: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    test::ReceiveUntilClosed(fd, 5s, &closed);
    close(fd);
    ToolClient tool(server_->port());
    tool.Login("evil\nserial\x1b[31m", "pw");
    server_->Stop();
    const std::string log = Log();
    for (char c : log) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7F)) << "raw byte " << int(b);
    }
    EXPECT_NE(std::string::npos, log.find("/manual/x\\x0a127.0.0.1 POST")) << log;
    EXPECT_NE(std::string::npos, log.find("\\x1b[2J")) << log;
    EXPECT_NE(std::string::npos, log.find("evil\\x0aserial\\x1b[31m")) << log;
    size_t lines = 0;
    for (char c : log) {
        lines += c == '\n';
    }
    EXPECT_EQ(3u, lines) << log;  // the GET, the refused serial, the POST
}

TEST_F(ServerLimits, PrivateDataIsReadableByTheServersUserOnly) {
    // A state file made before, world-readable, is closed at start.
    chmod((data_ / "state.sqlite").c_str(), 0644);
    Start();
    ToolClient tool(server_->port());
    ASSERT_EQ('L', tool.Login("100", "pw")->body.at(0));
    EXPECT_EQ("OK", tool.Post("/script/logsetdir.php", "dir=sub/deeper")->body);
    ASSERT_EQ("OK", tool.Upload("a.log", "log")->body);
    auto mode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(0600u, mode(data_ / "state.sqlite"));
    EXPECT_EQ(0600u, mode(data_ / "state.sqlite-wal"));
    EXPECT_EQ(0600u, mode(data_ / "state.sqlite-shm"));
    EXPECT_EQ(0700u, mode(data_ / "uploads"));
    const auto files = test::UploadFiles(data_ / "uploads");
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(0600u, mode(data_ / "uploads" / files[0]));
    for (fs::path folder = (data_ / "uploads" / files[0]).parent_path(); folder != data_;
         folder = folder.parent_path()) {
        EXPECT_EQ(0700u, mode(folder)) << folder;
    }
}

// Running out of descriptors makes accept() fail: the server says so in its log, keeps its
// listener and answers again once descriptors are free.
TEST_F(ServerLimits, FailingAcceptIsLoggedAndServingGoesOn) {
    test::ServerProcess server(data_, {"--threads", "4"}, 40);
    ASSERT_GT(server.port(), 0) << server.log();
    std::vector<int> held;
    for (int i = 0; i < 80; ++i) {
        const int fd = test::Connect(server.port());
        if (fd >= 0) {
            held.push_back(fd);
        }
    }
    for (int i = 0; i < 50 && server.log().find("cannot accept a connection") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(std::string::npos,
              server.log().find("cannot accept a connection: Too many open files"))
        << server.log();
    for (int fd : held) {
        close(fd);
    }
    EXPECT_TRUE(server.alive());
    ToolClient tool(server.port());
    tool.http().set_read_timeout(20, 0);
    const auto reply = tool.Login("100", "pw");
    ASSERT_TRUE(reply);
    EXPECT_EQ('L', reply->body.at(0));
}

// Nine fields of 1000 bytes of three-byte characters, as hexadecimal: far above the 8 KiB
// that a form decoder's default allows, within what the protocol allows.
TEST_F(ServerLimits, LongestValidRegistrationIsAccepted) {
    Start();
    ToolClient tool(server_->port());
    ASSERT_EQ('L', tool.Login("100", "pw")->body.at(0));
    std::string field;
    for (int i = 0; i < 333; ++i) {
        field += "E38182";  // "あ"
    }
    field +=
        "61"
        "00";  // 1000 bytes of text, then the zero byte
    std::string body;
    for (const char* name : {"name", "company", "distributor", "zip", "address1", "address2",
                             "phone", "fax", "email"}) {
        body += std::string(body.empty() ? "" : "&") + name + "=" + field;
    }
    body += "&lang=en";
    ASSERT_GT(body.size(), 18000u);
    const auto reply = tool.Post("/script/register.php", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(" Done", reply->body);
    std::string error;
    auto state = server::StateStore::Open(data_ / "state.sqlite", &error);
    EXPECT_EQ(1000u, state->GetContact("100")->email.size());
}

// A Range header is ignored: the reply is whole and its length matches its bytes, so the next
// reply on the same connection reads right.
TEST_F(ServerLimits, RangeRequestsKeepTheConnectionsFraming) {
    Start();
    const int fd = test::Connect(server_->port());
    const std::string request =
        "GET /manual/guide.pdf HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n";
    test::SendAll(fd,
                  request + request.substr(0, request.find("Range")) + "Connection: close\r\n\r\n");
    bool closed = false;
    const std::string replies = test::ReceiveUntilClosed(fd, 5s, &closed);
    close(fd);
    const std::string body = "%PDF-1.4 a small manual";
    const std::string expected = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const size_t first = replies.find("HTTP/1.1 200");
    const size_t second = replies.find("HTTP/1.1 200", first + 1);
    ASSERT_NE(std::string::npos, second) << replies;
    const std::string one = replies.substr(0, second);
    EXPECT_NE(std::string::npos, one.find(expected)) << one;
    EXPECT_EQ(body, one.substr(one.find("\r\n\r\n") + 4));
    EXPECT_EQ(body, replies.substr(replies.find("\r\n\r\n", second) + 4));
}

}  // namespace
}  // namespace kivra
