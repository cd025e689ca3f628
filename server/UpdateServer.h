// The update server: the six scripts under /script/, the published client under /client/ and
// the manual under /manual/, over cpp-httplib. Start binds the port and serves on threads of
// its own, so tests can run it in process on an ephemeral port. Expired sessions and old
// history are pruned at start and then at an interval.
#pragma once

#include "server/ConnectionStream.h"
#include "server/LoginThrottle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kivra::server {

struct ServerOptions {
    std::filesystem::path dataDir;
    std::string bind = "127.0.0.1";
    int port = 8470;  // 0 picks a free port
    int backlog = 1024;
    size_t threads = 64;
    size_t payloadMax = size_t{64} << 20;  // a log upload
    size_t formMax = 64 * 1024;            // every other request body
    ConnectionLimits limits;
    LoginLimits login;
    int databaseBusyMs = 5000;
    int64_t historyRetentionDays = 365;  // 0 keeps history for ever
    std::chrono::seconds pruneInterval{3600};
    // One line per call, without a line feed; standard error when empty.
    std::function<void(const std::string&)> log;
};

class UpdateServer {
  public:
    explicit UpdateServer(ServerOptions options);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Opens the state (creating the data folders), binds and starts serving. False with `error`
    // when any of that fails.
    bool Start(std::string* error);
    // The port actually bound (after Start).
    int port() const;
    // "http://ADDRESS:PORT/"
    std::string baseUrl() const;
    // Blocks until the listener ends (Stop from another thread, or a failure).
    void Wait();
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivra::server
