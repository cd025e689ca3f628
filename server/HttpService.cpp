#include "server/HttpService.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "server/LogText.h"

namespace kivra::server {

namespace {

using Clock = std::chrono::steady_clock;

void CloseConnection(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace

HttpService::HttpService(ListenOptions options, LogFunction log)
    : options_(std::move(options)), log_(std::move(log)) {
    // Only for the Keep-Alive header the library writes; the loop below enforces both.
    set_keep_alive_max_count(options_.limits.keepAliveMax);
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(options_.limits.keepAliveTimeout).count());
}

HttpService::~HttpService() {
    Stop();
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    SSL_CTX_free(tls_);
}

bool HttpService::Open(std::string* error) {
    if (!options_.tlsCertificate.empty()) {
        tls_ = SSL_CTX_new(TLS_server_method());
        const bool loaded =
            tls_ && SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION) == 1 &&
            SSL_CTX_use_certificate_chain_file(tls_, options_.tlsCertificate.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(tls_, options_.tlsKey.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_check_private_key(tls_) == 1;
        if (!loaded) {
            char reason[256] = "unknown error";
            ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
            *error = "cannot use the TLS certificate " + options_.tlsCertificate + " and key " +
                     options_.tlsKey + ": " + reason;
            return false;
        }
        SSL_CTX_set_mode(tls_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options_.port);
    const int rc = getaddrinfo(options_.bind.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        *error = "cannot listen on " + options_.bind + ": " + gai_strerror(rc);
        return false;
    }
    std::string reason = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Replies go out in several writes (headers, then the body); without TCP_NODELAY each
        // request waits for the peer's delayed acknowledgement. Accepted sockets inherit it.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, options_.backlog) == 0) {
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
            port_ = bound.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            listenFd_ = fd;
            break;
        }
        reason = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (listenFd_ < 0) {
        *error = "cannot listen on " + options_.bind + ":" + service + ": " + reason;
        return false;
    }
    return true;
}

void HttpService::Start() {
    // The library streams a reply body only while it believes its listening socket is open.
    svr_sock_ = listenFd_;
    for (size_t i = 0; i < std::max<size_t>(options_.threads, 1); ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void HttpService::Stop() {
    if (!acceptThread_.joinable()) {
        return;
    }
    stopping_ = true;
    svr_sock_ = INVALID_SOCKET;
    acceptThread_.join();
    queueReady_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    for (const Accepted& accepted : queue_) {
        CloseConnection(accepted.fd);
    }
    queue_.clear();
}

void HttpService::AcceptLoop() {
    // A failure of accept() (no descriptors left, no memory for the socket) is logged, waited
    // out and retried: serving never ends while the process lives. Repeats of one failure are
    // counted into the next line rather than logged one by one.
    int lastError = 0;
    size_t repeats = 0;
    Clock::time_point lastLogged{};
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready <= 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED) {
                continue;
            }
            const auto now = Clock::now();
            if (error != lastError || now - lastLogged >= std::chrono::seconds(10)) {
                log_("cannot accept a connection: " + LogSafe(std::strerror(error)) +
                     (repeats ? " (" + std::to_string(repeats) + " more since the last line)"
                              : std::string()) +
                     "; still serving");
                lastError = error;
                lastLogged = now;
                repeats = 0;
            } else {
                ++repeats;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back({fd, Clock::now()});
            waiting_ = queue_.size();
        }
        queueReady_.notify_one();
    }
}

void HttpService::Work() {
    for (;;) {
        Accepted next{};
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            next = queue_.front();
            queue_.pop_front();
            waiting_ = queue_.size();
        }
        Serve(next.fd, next.at);
    }
}

bool HttpService::process_and_close_socket(socket_t sock) {
    Serve(sock, Clock::now());
    return true;
}

void HttpService::Serve(int sock, Clock::time_point acceptedAt) {
    ConnectionStream stream(sock, options_.limits, stopping_, [this] { return waiting_ > 0; });
    if (tls_) {
        // The stream owns (and frees) `ssl` once StartTls has it, whether the handshake works.
        SSL* ssl = SSL_new(tls_);
        if (!ssl || !stream.StartTls(ssl, acceptedAt)) {
            CloseConnection(sock);
            return;
        }
    }
    SetCurrentConnection(&stream);
    for (size_t served = 0; served < options_.limits.keepAliveMax; ++served) {
        // The first request's time counts from the accept: a connection that waited in the
        // queue has had its grace already.
        if (!stream.WaitForRequest(served == 0 ? std::optional(acceptedAt) : std::nullopt)) {
            break;
        }
        stream.BeginRequest(options_.defaultBodyCap);
        const bool last = served + 1 == options_.limits.keepAliveMax || stopping_;
        bool closed = false;
        // Ranges are ignored: every reply is whole, so its length always matches its bytes.
        const bool ok = process_request(stream, last, closed,
                                        [](httplib::Request& req) { req.ranges.clear(); });
        if (!ok || closed || last || stream.closeAfterReply() || stream.readFailed()) {
            break;
        }
    }
    SetCurrentConnection(nullptr);
    stream.EndTls();
    CloseConnection(sock);
}

}  // namespace kivra::server
