/*
 * Runs the update server: Start creates the data folders, opens the log, connects the state,
 * builds the script handlers, undoes interrupted uploads, registers the routes and then serves,
 * with a maintenance thread that prunes the state at each interval. Impl holds everything the
 * callbacks share; logMutex serialises log output and the log descriptor, while stopMutex with the
 * `stopped` condition variable coordinates the maintenance thread, Wait and Stop. Each request
 * passes Refuse before its body is read, then its route, and LogRequest writes one line after the
 * reply. Stop signals and joins the maintenance thread, stops the listener and closes the log, in
 * that order.
 */
#include "server/UpdateServer.h"

#include "server/ClientAddress.h"
#include "server/DataLayout.h"
#include "server/HttpService.h"
#include "server/LogText.h"
#include "server/ScriptHandlers.h"
#include "server/StateStore.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

using httplib::Request;
using httplib::Response;

void Reply(Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

// What a chunked body may add on the wire to the bytes it carries, so the cap on the wire does
// not refuse a body within its limit.
size_t WireCap(size_t bodyMax) {
    // With the default formMax of 65536 bytes the wire cap is 65536 + 8192 + 4096 = 77824 bytes.
    return bodyMax + bodyMax / 8 + 4096;
}

// Gives UTC time to the millisecond as "YYYY-MM-DDTHH:MM:SS.mmmZ"; tv_nsec / 1000000 is 0 to 999,
// so "%03d" always prints three digits and the whole fits the 40-byte buffer.
std::string IsoTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

}  // namespace

struct UpdateServer::Impl {
    ServerOptions options;
    std::mutex logMutex;
    std::unique_ptr<StateStore> state;
    std::unique_ptr<ScriptHandlers> handlers;
    std::unique_ptr<HttpService> http;
    std::thread maintenance;
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;
    bool running = false;
    // -1 means no log file is open, and Log then writes to standard error unless the options
    // supply a callback.
    int logFd = -1;

    bool OpenLog(std::string* error) {
        if (options.logFile.empty()) {
            return true;
        }
        // The new file is opened before the lock is taken and the old one closed, so a failed
        // reopen leaves the previous descriptor in use.
        const int fd =
            ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot open the log file " + options.logFile + ": " + std::strerror(errno);
            return false;
        }
        std::lock_guard lock(logMutex);
        if (logFd >= 0) {
            ::close(logFd);
        }
        logFd = fd;
        return true;
    }

    void Log(const std::string& line) {
        // The time stamp and LogLine are built outside the lock, which then covers only the
        // output.
        const std::string safe = IsoTimeNow() + " " + LogLine(line);
        std::lock_guard lock(logMutex);
        // A callback in the options wins over the file; a failed write sends that line to standard
        // error instead of losing it.
        if (options.log) {
            options.log(safe);
        } else if (logFd >= 0) {
            const std::string whole = safe + "\n";
            // One write per line with O_APPEND: lines of several processes do not interleave.
            if (::write(logFd, whole.data(), whole.size()) < 0) {
                std::cerr << safe << '\n' << std::flush;
            }
        } else {
            std::cerr << safe << '\n' << std::flush;
        }
    }

    void LogRequest(const Request& q, const Response& r) {
        const ConnectionStream* connection = CurrentConnection();
        // A streamed reply has an empty body, so its size comes from content_length_.
        const size_t bytes = r.body.empty() ? r.content_length_ : r.body.size();
        // Appended piece by piece: GCC 12 warns (wrongly) about `" " + temporary string`.
        std::string line = LogSafe(ClientAddress(q, options.trustedProxy));
        // Fields in order: client address, serial or "-", method (LogSafe with 16), path, status
        // and bytes; the milliseconds follow only when the connection is known.
        for (const std::string& part :
             {connection && !connection->serial().empty() ? LogSafe(connection->serial(), 64)
                                                          : std::string("-"),
              LogSafe(q.method, 16), LogSafe(q.path), std::to_string(r.status),
              std::to_string(bytes)}) {
            line += ' ';
            line += part;
        }
        if (connection) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                ConnectionStream::Clock::now() - connection->requestBegan());
            line += ' ';
            line += std::to_string(elapsed.count());
            line += "ms";
        }
        Log(line);
    }

    // The database answers and the data folder can be read and written.
    void Health(Response& r) {
        std::string problem;
        // A negative user count is the store's sign that the state cannot be read, so the file
        // checks run only when the database answers.
        if (state->CountUsers() < 0) {
            problem = "the state cannot be read";
        } else {
            const DataLayout layout(options.dataDir);
            std::error_code ec;
            // The iterator is built only for its error code: an unreadable repository leaves `ec`
            // set.
            fs::directory_iterator(layout.repository(), ec);
            const fs::path probe = layout.uploads() / ".staging" / ".health";
            // The probe is opened before `ec` is checked, so whenever it was opened it is closed
            // and unlinked below, whichever problem was found.
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (ec) {
                problem = "the repository cannot be read";
            } else if (fd < 0 || ::write(fd, "ok", 2) != 2) {
                problem = "the uploads folder cannot be written";
            }
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probe.c_str());
            }
        }
        if (problem.empty()) {
            Reply(r, 200, "OK");
        } else {
            Log("healthz: " + problem);
            Reply(r, 503, "ERR " + problem);
        }
    }

    void Prune() {
        // Days become seconds: 365 gives 31,536,000; 0 gives 0, which Prune treats as keeping
        // history.
        const auto pruned = state->Prune(options.historyRetentionDays * 24 * 60 * 60);
        // A failure is only logged, since the maintenance loop calls again after the next
        // interval; a prune that removed nothing stays silent.
        if (!pruned) {
            Log("prune: the state cannot be pruned now; trying again later");
        } else if (pruned->sessions || pruned->history) {
            Log("prune: removed " + std::to_string(pruned->sessions) + " expired session(s), " +
                std::to_string(pruned->history) + " history row(s)");
        }
    }

    // Decides before a body is read: its size against the route's limit, and the session of
    // the scripts that need one. A refused body is never read; its connection ends after the
    // reply.
    bool Refuse(const Request& q, Response& r) {
        ConnectionStream* connection = CurrentConnection();
        // log uploads get payloadMax (64 MiB by default), every other route formMax (64 KiB by
        // default).
        const size_t bodyMax =
            q.path == "/script/logupload.php" ? options.payloadMax : options.formMax;
        const bool chunked = q.has_header("Transfer-Encoding");
        const bool sized = q.has_header("Content-Length");
        // An absent Content-Length counts as 0, so only chunks or a positive length count as a
        // body.
        const uint64_t length = sized ? q.get_header_value<uint64_t>("Content-Length") : 0;
        const bool hasBody = chunked || length > 0;
        // Always returns true, so each check can end with `return refuse(...)`; the close header
        // and explicit length are added only when a body was announced.
        auto refuse = [&](int status, const std::string& body) {
            Reply(r, status, body);
            if (connection && hasBody) {
                connection->CloseAfterReply();
                r.set_header("Connection", "close");
                // The library leaves the length out when the request was chunked.
                if (chunked) {
                    r.set_header("Content-Length", std::to_string(r.body.size()));
                }
            }
            return true;
        };
        if (connection) {
            // The wire cap is set for every request before any check, so an accepted body is
            // bounded by its route's limit too.
            connection->SetBodyCap(WireCap(bodyMax));
            if (hasBody && q.method != "POST") {
                connection->CloseAfterReply();  // nothing reads it: the connection ends
            }
        }
        // Checks run in this order: both headers give 400, a length over the limit 413 (a 100 KiB
        // form with Content-Length), a script without its session 403; a chunked body's size is
        // unknown here and is bounded only by the wire cap.
        if (chunked && sized) {
            return refuse(400, "ERR both a length and chunks");
        }
        if (length > bodyMax) {
            return refuse(413, "ERR request too large");
        }
        if (ScriptHandlers::NeedsSession(q.path) && !handlers->HasSession(q)) {
            return refuse(403, "ERR no session");
        }
        return false;
    }
};

// Only stores the options; nothing is created or opened before Start.
UpdateServer::UpdateServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

UpdateServer::~UpdateServer() {
    // Stop returns at once when the server never started.
    Stop();
}

bool UpdateServer::Start(std::string* error) {
    Impl& d = *impl_;
    const DataLayout layout(d.options.dataDir);
    std::error_code ec;
    for (const fs::path& folder : {layout.root, layout.repository(), layout.uploads(),
                                   layout.clientDir(), layout.manualDir()}) {
        // An existing folder is no error; the first folder that cannot be made ends Start with its
        // name in `error`.
        fs::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    // The log is open before anything else logs, so lines written during start-up, such as the
    // upload recovery's, reach the file.
    if (!d.OpenLog(error)) {
        return false;
    }
    StoreOptions storeOptions;
    storeOptions.busyTimeoutMs = d.options.databaseBusyMs;
    d.state = StateStore::Connect(d.options.database, layout.root, error, storeOptions);
    if (!d.state) {
        return false;
    }
    // The handlers and the HTTP service log through Impl::Log, so their lines get the same time
    // stamp and destination as the server's own.
    auto log = [&d](const std::string& line) { d.Log(line); };
    LoginLimits login = d.options.login;
    if (login.concurrentChecks == 0) {
        // Password checks may take every core but one, which stays for the other requests.
        const unsigned cores = std::thread::hardware_concurrency();
        // With 8 cores, 7 checks may run at once; with one core, or 0 when the count is unknown,
        // 1.
        login.concurrentChecks = cores > 1 ? cores - 1 : 1;
    }
    d.handlers = std::make_unique<ScriptHandlers>(layout, *d.state, log, login);
    ScriptHandlers& h = *d.handlers;
    // Recovery runs before the port is opened, so no new upload can start while interrupted ones
    // are being undone; an empty report is not logged.
    if (const std::string recovered = h.RecoverUploads(); !recovered.empty()) {
        d.Log(recovered);
    }

    ListenOptions listen;
    listen.bind = d.options.bind;
    listen.port = d.options.port;
    listen.backlog = d.options.backlog;
    listen.threads = d.options.threads;
    // This cap holds until Refuse sets the route's own.
    listen.defaultBodyCap = WireCap(d.options.formMax);
    listen.limits = d.options.limits;
    listen.tlsCertificate = d.options.tlsCertificate;
    listen.tlsKey = d.options.tlsKey;
    d.http = std::make_unique<HttpService>(listen, log);
    HttpService& http = *d.http;

    http.set_payload_max_length(d.options.payloadMax);
    http.Post("/script/update.php", [&h](const Request& q, Response& r) { h.Update(q, r); });
    http.Post("/script/get.php", [&h](const Request& q, Response& r) { h.Get(q, r); });
    // register.php is the only route given a ContentReader, so its handler reads the body itself
    // rather than receiving it in the request.
    http.Post("/script/register.php",
              [&h](const Request& q, Response& r, const httplib::ContentReader& content) {
                  h.Register(q, r, content);
              });
    http.Post("/script/manual.php", [&h](const Request& q, Response& r) { h.Manual(q, r); });
    http.Post("/script/logsetdir.php", [&h](const Request& q, Response& r) { h.LogSetDir(q, r); });
    http.Post("/script/logupload.php", [&h](const Request& q, Response& r) { h.LogUpload(q, r); });
    // The pattern takes one path segment; anything nested matches no route and reaches the error
    // handler.
    http.Get("/client/([^/]+)", [&h](const Request& q, Response& r) { h.ServeClient(q, r); });
    http.Get("/manual/([^/]+)", [&h](const Request& q, Response& r) { h.ServeManual(q, r); });
    http.Get("/healthz", [&d](const Request&, Response& r) { d.Health(r); });
    // Handled ends the request with the reply Refuse set; Unhandled lets routing go on.
    http.set_pre_routing_handler([&d](const Request& q, Response& r) {
        return d.Refuse(q, r) ? httplib::Server::HandlerResponse::Handled
                              : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" before its body gets the refusal instead.
    http.set_expect_100_continue_handler(
        [&d](const Request& q, Response& r) { return d.Refuse(q, r) ? r.status : 100; });
    // Only the path is logged; the exception itself is neither logged nor sent to the client.
    http.set_exception_handler([&d](const Request& q, Response& r, std::exception_ptr) {
        d.Log("internal error while answering " + LogSafe(q.path));
        Reply(r, 500, "ERR internal error");
    });
    // Requests that no route takes (a GET on a script, an unknown path) still get a body that
    // reads as an error, never an empty reply.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& r) {
        ConnectionStream* connection = CurrentConnection();
        // The connection marks a body cut off by its wire cap; that request gets 413 and its
        // connection is closed.
        if (connection && connection->bodyTooLarge()) {
            Reply(r, 413, "ERR request too large");
            r.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A body a handler already set, with its own error status, is kept as it is.
        if (!r.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // Everything else gets its status as text, for example "ERR 404" for an unknown path.
        r.set_content("ERR " + std::to_string(r.status), "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Paths and status only: bodies carry passwords and contact details.
    http.set_logger([&d](const Request& q, const Response& r) { d.LogRequest(q, r); });

    if (!http.Open(error)) {
        return false;
    }
    const std::string host =
        d.options.bind == "0.0.0.0" || d.options.bind == "::" ? "127.0.0.1" : d.options.bind;
    h.SetFallbackHost((host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                      std::to_string(http.port()));
    h.SetPublicUrl(d.options.publicUrl);
    h.SetTls(!d.options.tlsCertificate.empty());
    h.SetTrustedProxy(d.options.trustedProxy);
    // Prunes once before serving; the maintenance thread repeats it at each interval.
    d.Prune();
    http.Start();
    d.running = true;
    d.maintenance = std::thread([&d] {
        std::unique_lock lock(d.stopMutex);
        // wait_for returns true once `stopping` is set, ending the loop, and false on a timeout;
        // the lock is released during the prune so Stop can set `stopping` without waiting for it.
        while (!d.stopped.wait_for(lock, d.options.pruneInterval, [&d] { return d.stopping; })) {
            lock.unlock();
            d.Prune();
            lock.lock();
        }
    });
    return true;
}

int UpdateServer::port() const {
    return impl_->http ? impl_->http->port() : 0;
}

std::string UpdateServer::baseUrl() const {
    const std::string& bind = impl_->options.bind;
    const std::string host = bind == "0.0.0.0" || bind == "::"     ? "127.0.0.1"
                             : bind.find(':') != std::string::npos ? "[" + bind + "]"
                                                                   : bind;
    const char* scheme = impl_->options.tlsCertificate.empty() ? "http://" : "https://";
    return scheme + host + ":" + std::to_string(port()) + "/";
}

void UpdateServer::Wait() {
    Impl& d = *impl_;
    std::unique_lock lock(d.stopMutex);
    // `running` is false before Start and after Stop, so Wait then returns at once.
    d.stopped.wait(lock, [&d] { return d.stopping || !d.running; });
}

void UpdateServer::ReopenLog() {
    std::string error;
    if (!impl_->OpenLog(&error)) {
        // OpenLog keeps the old descriptor on failure, so this line goes to the previous file.
        impl_->Log(error + "; still writing to the file open before");
    }
}

void UpdateServer::Stop() {
    Impl& d = *impl_;
    if (!d.running) {
        return;
    }
    {
        std::lock_guard lock(d.stopMutex);
        // Set under stopMutex so the maintenance thread's predicate sees it and wakes.
        d.stopping = true;
    }
    d.stopped.notify_all();
    // The maintenance thread is joined before the listener stops; the log is closed last, under
    // logMutex, so no Log call writes to a closed descriptor and later lines go to standard error.
    d.maintenance.join();
    d.http->Stop();
    d.running = false;
    std::lock_guard lock(d.logMutex);
    if (d.logFd >= 0) {
        ::close(d.logFd);
        d.logFd = -1;
    }
}

}  // namespace kivra::server
