// An update check sent through a real proxy on 127.0.0.1, found by proxy discovery.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "net/HttpClient.h"
#include "net/ProxyDiscovery.h"
#include "net/ServerUrl.h"
#include "platform/Text.h"
#include "support/TestHttpServer.h"

// The process environment, handed unchanged to the spawned proxy.
extern char** environ;

using namespace kivra;
using kivra::test::TestHttpServer;

namespace {

// The test is skipped when this program is absent or not executable.
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
constexpr const char* kViaName = "kivra-test-proxy";

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads that port back, then
// closes the socket so the proxy can bind it. Gives 0 if bind or getsockname fails.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// True when a connection to the loopback port succeeds. It is used both to wait for the proxy to
// start and to confirm that it still runs.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// tinyproxy in the foreground with a generated configuration, for one test.
class Tinyproxy {
  public:
    // If mkdtemp or the spawn fails, pid_ stays 0, so running() reports false and the test's
    // assertion stops the test.
    Tinyproxy() {
        char dirTemplate[] = "/tmp/kivra-proxy-XXXXXX";
        if (!mkdtemp(dirTemplate)) {
            return;
        }
        dir_ = dirTemplate;
        port_ = FreePort();
        const std::string config = (dir_ / "tinyproxy.conf").string();
        // The proxy listens on and accepts only loopback, logs errors to a file in the temporary
        // directory and names itself with kViaName.
        std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                              << "Timeout 30\nMaxClients 20\nViaProxyName \"" << kViaName
                              << "\"\nLogFile \"" << (dir_ / "log").string()
                              << "\"\nLogLevel Error\n";
        // "-d" keeps the proxy in the foreground, so the spawned pid is the proxy itself and the
        // destructor's SIGTERM and waitpid reach it.
        const char* argv[] = {kTinyproxy, "-d", "-c", config.c_str(), nullptr};
        if (posix_spawn(&pid_, kTinyproxy, nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = 0;
            return;
        }
        // Polls up to 100 times at 50 ms, about five seconds, until the port accepts. If it never
        // does, running() later reports false.
        for (int i = 0; i < 100 && !Accepts(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Stops and reaps the child before deleting the directory that holds its configuration and
    // log; an error from remove_all is ignored.
    ~Tinyproxy() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool running() const { return pid_ > 0 && Accepts(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace

TEST(ProxyTransfer, UpdateCheckTravelsThroughTheDiscoveredProxy) {
    if (access(kTinyproxy, X_OK) != 0) {
        GTEST_SKIP() << "tinyproxy is not installed";
    }
    TestHttpServer server;
    ASSERT_TRUE(server.listening());
    // The test server answers the update script with a fixed body, which the client must receive
    // through the proxy.
    server.Reply("POST", "/script/update.php", "I0");
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.running());

    // Clears bypass and catch-all variables so that http_proxy alone decides discovery.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
    setenv("http_proxy", proxy.url().c_str(), 1);
    std::u16string found;
    ASSERT_TRUE(DiscoverProxy(found));
    // Discovery yields UTF-16, so the expected URL is converted before comparing.
    EXPECT_EQ(found, Utf8ToUtf16(proxy.url()));
    // From here only the client's own setting can route the request through the proxy.
    unsetenv("http_proxy");

    // http_proxy is gone now, so the client reaches the proxy only through SetProxy.
    HttpClient client;
    client.SetProxy(found);
    // The script URL is built from UPDATE_SERVER_URL, which points at the test server.
    client.SetUrl(ServerScriptUrl(u"script/update.php"));
    client.AddField(u"serial=123456789&pwd=demo-pass&clientversion=310");
    // Perform returns 0 on a successful transfer.
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(client.body(), "I0");

    auto request = server.Last("/script/update.php");
    ASSERT_TRUE(request.has_value());
    // A Via header carrying the configured name proves the request passed through the proxy; the
    // form body must arrive unchanged.
    EXPECT_NE(request->Header("Via").find(kViaName), std::string::npos);
    EXPECT_EQ(request->body, "serial=123456789&pwd=demo-pass&clientversion=310");

    // Without the discovered proxy the same request arrives directly.
    HttpClient direct;
    // A second client without SetProxy; its request, now the last one, must lack Via.
    direct.SetUrl(ServerScriptUrl(u"script/update.php"));
    direct.AddField(u"serial=1");
    ASSERT_EQ(direct.Perform(), 0);
    EXPECT_FALSE(server.Last("/script/update.php")->HasHeader("Via"));
}
