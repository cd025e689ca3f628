// Helpers for the server suites that meet the server as a client does: a real update-server
// process (or an in-process one on an ephemeral port), HTTP over real sockets, raw sockets for
// what a well-behaved client never sends.
#pragma once

#include "server/AdminCommands.h"
#include "server/StateStore.h"
#include "support/TempCard.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivra::test {

namespace fs = std::filesystem;

inline void WriteAll(const fs::path& file, std::string_view contents) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The database the server suites run against: KIVRA_TEST_POSTGRES when set (a PostgreSQL
// database, scripts/ci-postgres.sh), else SQLite in each test's data folder.
inline std::string TestDatabase() {
    const char* address = std::getenv("KIVRA_TEST_POSTGRES");
    return address ? address : "";
}

// Points a new data folder at the test database (its server.conf) and empties that database.
// Returns why it could not be emptied; empty when it was, or when the suites run on SQLite.
inline std::string UseTestDatabase(const fs::path& data) {
    const std::string database = TestDatabase();
    if (database.empty()) {
        return {};
    }
    WriteAll(data / "server.conf", "database = " + database + "\n");
    PGconn* conn = PQconnectdb(database.c_str());
    std::string error;
    if (PQstatus(conn) == CONNECTION_OK) {
        PQclear(PQexec(conn, "SET client_min_messages = warning"));
        PGresult* dropped = PQexec(conn,
                                   "DROP TABLE IF EXISTS users, sessions, history, uploads, "
                                   "incoming_uploads, digests, client_release CASCADE");
        if (PQresultStatus(dropped) != PGRES_COMMAND_OK) {
            error = PQerrorMessage(conn);
        }
        PQclear(dropped);
    } else {
        error = PQerrorMessage(conn);
    }
    PQfinish(conn);
    return error;
}

// One statement on the state behind the server's back (to age a session, say), on whichever
// engine the suites run against.
inline bool ExecuteOnTestState(const fs::path& data, const char* sql) {
    const std::string database = TestDatabase();
    if (database.empty()) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open((data / "state.sqlite").c_str(), &db) == SQLITE_OK;
        sqlite3_busy_timeout(db, 5000);
        ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    PGconn* conn = PQconnectdb(database.c_str());
    PGresult* result = PQexec(conn, sql);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    return ok;
}

// update-server serve as a child process: its log goes to a file the test reads, its address
// comes from the line it prints when ready.
class ServerProcess {
  public:
    ServerProcess(const fs::path& data, std::vector<std::string> extra = {},
                  std::optional<rlim_t> fileLimit = std::nullopt)
        : log_(data.parent_path() / (data.filename().string() + "-server.log")) {
        std::vector<std::string> args = {std::string(KIVRA_BINARY_DIR) + "/server/update-server",
                                         "serve",
                                         "--data",
                                         data.string(),
                                         "--port",
                                         "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            close(out[0]);
            close(out[1]);
            if (fileLimit) {
                rlimit limit{*fileLimit, *fileLimit};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            std::vector<char*> argv;
            for (auto& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        close(out[0]);
        for (const std::string prefix :
             {"listening on http://127.0.0.1:", "listening on https://127.0.0.1:"}) {
            if (line.rfind(prefix, 0) == 0) {
                port_ = std::stoi(line.substr(prefix.size()));
            }
        }
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0; }
    std::string log() const { return ReadAll(log_); }
    // Exit status after SIGTERM (-1 when it did not run).
    int Stop() {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    fs::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP connection to 127.0.0.1:port, optionally from another loopback address.
inline int Connect(int port, const char* from = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the peer closes or `timeout` passes with nothing new.
inline std::string ReceiveUntilClosed(int fd, std::chrono::milliseconds timeout, bool* closed) {
    std::string out;
    *closed = false;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            return out;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            *closed = true;
            return out;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// One client of the protocol with its session cookie, as the tool keeps it for a task.
class ToolClient {
  public:
    explicit ToolClient(int port, const char* from = nullptr) : http_("127.0.0.1", port) {
        http_.set_read_timeout(30, 0);
        if (from) {
            http_.set_interface(from);
        }
    }

    httplib::Result Post(const std::string& path, const std::string& body,
                         const char* type = "application/x-www-form-urlencoded") {
        auto result = http_.Post(path.c_str(), Headers(), body, type);
        Remember(result);
        return result;
    }
    httplib::Result Login(const std::string& serial, const std::string& password) {
        return Post("/script/update.php",
                    "serial=" + serial + "&pwd=" + password + "&clientversion=310");
    }
    httplib::Result Upload(const std::string& name, const std::string& contents) {
        httplib::MultipartFormDataItems items = {
            {"file", contents, name, "application/octet-stream"}, {"name", name, "", ""}};
        return http_.Post("/script/logupload.php", Headers(), items);
    }
    httplib::Client& http() { return http_; }
    const std::string& cookie() const { return cookie_; }
    void SetCookie(std::string cookie) { cookie_ = std::move(cookie); }

  private:
    httplib::Headers Headers() const {
        return cookie_.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie_}};
    }
    void Remember(const httplib::Result& result) {
        if (result && result->has_header("Set-Cookie")) {
            const std::string value = result->get_header_value("Set-Cookie");
            cookie_ = value.substr(0, value.find(';'));
        }
    }

    httplib::Client http_;
    std::string cookie_;
};

// Every stored upload file below `uploads` (the staging folder left out), relative, '/'-separated.
inline std::vector<std::string> UploadFiles(const fs::path& uploads) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(uploads, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(uploads).generic_string();
        if (it->is_regular_file() && relative.rfind(".staging/", 0) != 0) {
            files.push_back(relative);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kivra::test
