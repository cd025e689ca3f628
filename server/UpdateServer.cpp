#include "server/UpdateServer.h"

#include "server/DataLayout.h"
#include "server/ScriptHandlers.h"
#include "server/StateStore.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

namespace kivra::server {

namespace fs = std::filesystem;

struct UpdateServer::Impl {
    ServerOptions options;
    std::mutex logMutex;
    std::unique_ptr<StateStore> state;
    std::unique_ptr<ScriptHandlers> handlers;
    httplib::Server http;
    int port = 0;
    std::thread thread;
    std::atomic<bool> serving{false};

    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        if (options.log) {
            options.log(line);
        } else {
            std::cerr << line << '\n' << std::flush;
        }
    }
};

UpdateServer::UpdateServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

UpdateServer::~UpdateServer() {
    Stop();
}

bool UpdateServer::Start(std::string* error) {
    Impl& d = *impl_;
    const DataLayout layout(d.options.dataDir);
    std::error_code ec;
    for (const fs::path& folder : {layout.root, layout.repository(), layout.uploads(),
                                   layout.clientDir(), layout.manualDir()}) {
        fs::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    d.state = StateStore::Open(layout.stateFile(), error);
    if (!d.state) {
        return false;
    }
    auto log = [&d](const std::string& line) { d.Log(line); };
    d.handlers = std::make_unique<ScriptHandlers>(layout, *d.state, log);
    ScriptHandlers& h = *d.handlers;

    using httplib::Request;
    using httplib::Response;
    d.http.set_payload_max_length(d.options.payloadMax);
    d.http.Post("/script/update.php", [&h](const Request& q, Response& r) { h.Update(q, r); });
    d.http.Post("/script/get.php", [&h](const Request& q, Response& r) { h.Get(q, r); });
    d.http.Post("/script/register.php", [&h](const Request& q, Response& r) { h.Register(q, r); });
    d.http.Post("/script/manual.php", [&h](const Request& q, Response& r) { h.Manual(q, r); });
    d.http.Post("/script/logsetdir.php",
                [&h](const Request& q, Response& r) { h.LogSetDir(q, r); });
    d.http.Post("/script/logupload.php",
                [&h](const Request& q, Response& r) { h.LogUpload(q, r); });
    d.http.Get("/client/([^/]+)", [&h](const Request& q, Response& r) { h.ServeClient(q, r); });
    d.http.Get("/manual/([^/]+)", [&h](const Request& q, Response& r) { h.ServeManual(q, r); });
    // Replies go out in several writes (headers, then the body); without TCP_NODELAY each
    // request waits for the peer's delayed acknowledgement, some 40 ms on Linux. Accepted
    // sockets inherit the option from the listening one.
    d.http.set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
    d.http.set_exception_handler([&d](const Request& q, Response& r, std::exception_ptr) {
        d.Log("internal error while answering " + q.path);
        r.status = 500;
        r.set_content("ERR internal error", "text/plain");
    });
    // Requests that no route takes (a GET on a script, an unknown path) still get a body that
    // reads as an error, never an empty reply.
    d.http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& r) {
        if (!r.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        r.set_content("ERR " + std::to_string(r.status), "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Paths and status only: bodies carry passwords and contact details.
    d.http.set_logger([&d](const Request& q, const Response& r) {
        d.Log(q.remote_addr + " " + q.method + " " + q.path + " " + std::to_string(r.status));
    });

    if (d.options.port == 0) {
        d.port = d.http.bind_to_any_port(d.options.bind);
        if (d.port <= 0) {
            *error = "cannot listen on " + d.options.bind;
            return false;
        }
    } else {
        if (!d.http.bind_to_port(d.options.bind, d.options.port)) {
            *error = "cannot listen on " + d.options.bind + ":" + std::to_string(d.options.port);
            return false;
        }
        d.port = d.options.port;
    }
    const std::string host =
        d.options.bind == "0.0.0.0" || d.options.bind == "::" ? "127.0.0.1" : d.options.bind;
    h.SetFallbackHost((host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                      std::to_string(d.port));
    d.serving = true;
    d.thread = std::thread([&d] {
        d.http.listen_after_bind();
        d.serving = false;
        d.serving.notify_all();
    });
    return true;
}

int UpdateServer::port() const {
    return impl_->port;
}

std::string UpdateServer::baseUrl() const {
    const std::string& bind = impl_->options.bind;
    const std::string host = bind == "0.0.0.0" || bind == "::"     ? "127.0.0.1"
                             : bind.find(':') != std::string::npos ? "[" + bind + "]"
                                                                   : bind;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/";
}

void UpdateServer::Wait() {
    impl_->serving.wait(true);
}

void UpdateServer::Stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) {
        return;
    }
    // stop() only reaches a listener that has started; wait for it to come up first.
    while (d.serving && !d.http.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d.http.stop();
    d.thread.join();
}

}  // namespace kivra::server
