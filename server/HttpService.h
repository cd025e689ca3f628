// cpp-httplib's request parsing, routing and replies, on connections this class accepts and
// serves itself: a listening socket with a settable backlog, a worker pool of settable size, the
// deadlines of ConnectionStream, and an accept loop that logs a failure and goes on serving
// instead of ending.
#pragma once

#include "server/ConnectionStream.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivra::server {

struct ListenOptions {
    std::string bind = "127.0.0.1";
    int port = 8470;  // 0 picks a free port
    int backlog = 1024;
    size_t threads = 64;
    size_t defaultBodyCap = 64 * 1024;   // until a route's own cap is set before its body is read
    std::string tlsCertificate, tlsKey;  // PEM files; both set: every connection is TLS
    ConnectionLimits limits;
};

class HttpService : public httplib::Server {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    HttpService(ListenOptions options, LogFunction log);
    ~HttpService() override;

    // Binds and listens; false with `error` when that fails.
    bool Open(std::string* error);
    int port() const { return port_; }
    // Starts the accept loop and the workers.
    void Start();
    // Stops accepting, ends every connection's waits and joins all threads.
    void Stop();
    // Connections accepted but not yet taken by a worker.
    size_t waiting() const { return waiting_; }

  private:
    bool process_and_close_socket(socket_t sock) override;
    void Serve(int fd, std::chrono::steady_clock::time_point acceptedAt);
    void AcceptLoop();
    void Work();

    ListenOptions options_;
    LogFunction log_;
    int listenFd_ = -1;
    SSL_CTX* tls_ = nullptr;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::vector<std::thread> workers_;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    struct Accepted {
        int fd;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Accepted> queue_;
    std::atomic<size_t> waiting_{0};
};

}  // namespace kivra::server
