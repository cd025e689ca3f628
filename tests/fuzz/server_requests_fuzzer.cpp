// The reference server's parsing of what a client sends: the url-encoded forms of register.php,
// logsetdir.php and get.php, and the multipart body of logupload.php. Each input is one request
// to a real server on 127.0.0.1 in this process, in a session opened once; the first byte picks
// the script. update.php is left out: it spends a password hash's time on every request by
// design, which would leave the run a few hundred inputs.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "server/AdminCommands.h"
#include "server/UpdateServer.h"

using namespace kivra;

namespace {

constexpr char kBoundary[] = "fuzzboundary";

struct Fixture {
    std::filesystem::path data;
    std::unique_ptr<server::UpdateServer> server;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers session;
    size_t uploads = 0;
};

Fixture* fixture = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = new Fixture;
    fixture->data = std::filesystem::path(fuzz::EnterScratchCard()) / "data";
    server::AdminCommands admin(fixture->data);
    std::string error;
    if (!admin.Init(&error) || !admin.AddUser("100", "pw", server::UserState::Registered, &error)) {
        std::fprintf(stderr, "server_requests_fuzzer: %s\n", error.c_str());
        std::abort();
    }
    server::ServerOptions options;
    options.dataDir = fixture->data;
    options.port = 0;
    options.log = [](const std::string&) {};
    fixture->server = std::make_unique<server::UpdateServer>(options);
    if (!fixture->server->Start(&error)) {
        std::fprintf(stderr, "server_requests_fuzzer: %s\n", error.c_str());
        std::abort();
    }
    fixture->client = std::make_unique<httplib::Client>("127.0.0.1", fixture->server->port());
    fixture->client->set_keep_alive(true);
    fixture->client->set_tcp_nodelay(true);
    // The login spends a password hash's time, which a loaded machine stretches.
    fixture->client->set_read_timeout(120, 0);
    auto login = fixture->client->Post("/script/update.php", "serial=100&pwd=pw&clientversion=310",
                                       "application/x-www-form-urlencoded");
    if (!login || !login->has_header("Set-Cookie")) {
        std::fprintf(stderr, "server_requests_fuzzer: no session from update.php\n");
        std::abort();
    }
    const std::string cookie = login->get_header_value("Set-Cookie");
    fixture->session = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    httplib::Client& client = *fixture->client;
    static const char* const kForms[] = {"/script/register.php", "/script/logsetdir.php",
                                         "/script/get.php"};
    const bool upload = data[0] % 4 == 3;
    auto result = upload ? client.Post("/script/logupload.php", fixture->session, body,
                                       std::string("multipart/form-data; boundary=") + kBoundary)
                         : client.Post(kForms[data[0] % 4], fixture->session, body,
                                       "application/x-www-form-urlencoded");
    // Stored uploads pile up; start afresh now and then so the run stays fast.
    if (upload && ++fixture->uploads % 2000 == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(fixture->data / "uploads" / "100", ignored);
    }
    // The server answers every request it receives.
    if (!result || result->status < 200) {
        __builtin_trap();
    }
    return 0;
}
