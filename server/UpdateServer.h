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
    // "http(s)://host[:port]/path/" for the addresses replies give; empty: from Host.
    std::string publicUrl;
    std::string tlsCertificate, tlsKey;  // files; both set: HTTPS
    std::string logFile;                 // request log; empty: standard error (or `log`)
    std::string trustedProxy;            // whose X-Forwarded-For names the client
    // One line per call, without a line feed; else the log file, else standard error. Every
    // line starts with its time (ISO 8601, UTC); a request's line then has the client's
    // address, the serial ("-" unknown), method, path, status, bytes sent and milliseconds.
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
    // Opens the log file again under its name (after a rotation moved it away).
    void ReopenLog();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivra::server
