/*
 * Wraps one accepted socket, plain or TLS, as the byte stream that the HTTP layer reads and
 * writes, with a deadline for each phase of a request. For each request the caller runs
 * WaitForRequest, then BeginRequest, then read calls. read notices where the headers end, switches
 * from the header deadline to the body deadline, and counts body bytes against a cap. All waiting
 * goes through WaitFor, which polls in short slices so that a stop flag or a crowded-server
 * callback can end a wait early. A thread-local pointer lets code on the same thread reach the
 * connection being served.
 */
#include "server/ConnectionStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kivra::server {

namespace {

using std::chrono::milliseconds;

// Waits are cut into slices so that a stop or a crowd is noticed quickly.
constexpr milliseconds kSlice{100};
// The number of bytes asked for per receive: Fill grows the buffer to this size and shrinks it to
// what arrived.
constexpr size_t kReadChunk = 16 * 1024;

// Each thread's own current connection, which is null until SetCurrentConnection sets one.
thread_local ConnectionStream* tCurrent = nullptr;

// Writes the numeric host and port; when getnameinfo fails, ip and port are left as they were.
void AddressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

}  // namespace

ConnectionStream* CurrentConnection() {
    return tCurrent;
}

void SetCurrentConnection(ConnectionStream* stream) {
    tCurrent = stream;
}

ConnectionStream::ConnectionStream(int fd, const ConnectionLimits& limits,
                                   const std::atomic<bool>& stopping, std::function<bool()> crowded)
    : fd_(fd), limits_(limits), stopping_(stopping), crowded_(std::move(crowded)) {}

// Frees the SSL object taken over in StartTls; the destructor does not close fd_.
ConnectionStream::~ConnectionStream() {
    if (ssl_) {
        SSL_free(ssl_);
    }
}

// Takes ownership of ssl and runs the server handshake, which must finish within headerTimeout of
// the time the connection was accepted.
bool ConnectionStream::StartTls(SSL* ssl, Clock::time_point acceptedAt) {
    ssl_ = ssl;
    // Non-blocking, so a handshake that stalls halfway comes back to the waits here.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    SSL_set_fd(ssl_, fd_);
    const auto deadline = acceptedAt + limits_.headerTimeout;
    for (;;) {
        // Clearing the OpenSSL error queue first makes SSL_get_error describe this call only.
        ERR_clear_error();
        const int rc = SSL_accept(ssl_);
        if (rc == 1) {
            return true;
        }
        const int error = SSL_get_error(ssl_, rc);
        // Only want-read and want-write are retried after a wait; any other error ends the
        // handshake.
        const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                             : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                             : 0;
        if (events == 0 || !WaitFor(events, deadline, true, acceptedAt)) {
            return false;
        }
    }
}

// Sends the TLS close notify once and does not check the result.
void ConnectionStream::EndTls() {
    if (ssl_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
    }
}

// Returns the bytes read, 0 when the peer closed cleanly, -2 when nothing is ready yet or the call
// was interrupted, and -1 on any other failure.
ssize_t ConnectionStream::RecvSome(char* ptr, size_t size) {
    if (!ssl_) {
        const ssize_t n = recv(fd_, ptr, size, 0);
        return n >= 0 ? n : (errno == EAGAIN || errno == EINTR ? -2 : -1);
    }
    ERR_clear_error();
    // SSL_read takes an int length, so one call asks for at most 1 GiB.
    const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) {
        return n;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return -2;
    }
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

ssize_t ConnectionStream::SendSome(const char* ptr, size_t size) {
    if (!ssl_) {
        // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE; the return codes follow
        // RecvSome.
        const ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
        return n >= 0 ? n : (errno == EAGAIN || errno == EINTR ? -2 : -1);
    }
    ERR_clear_error();
    const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) {
        return n;
    }
    const int error = SSL_get_error(ssl_, n);
    // A TLS write that needs either direction is reported as not ready.
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? -2 : -1;
}

// Returns true once the socket is ready for events. It returns false on a poll failure, a stop,
// the deadline, or, with yieldUnderLoad, a crowded server once crowdedGrace has passed since
// `since`.
bool ConnectionStream::WaitFor(short events, Clock::time_point deadline, bool yieldUnderLoad,
                               Clock::time_point since) const {
    // TLS may hold decrypted bytes that the socket no longer shows.
    if ((events & POLLIN) && ssl_ && SSL_pending(ssl_) > 0) {
        return true;
    }
    // What is ready is served before any deadline or crowd is looked at: a request that waited
    // in the queue with its bytes complete is not one to drop.
    int waitMs = 0;
    for (;;) {
        pollfd p{fd_, events, 0};
        const int rc = poll(&p, 1, waitMs);
        if (rc > 0) {
            return true;  // ready, or an error the next call reports
        }
        // EINTR only leads to another poll.
        if (rc < 0 && errno != EINTR) {
            return false;
        }
        // This is checked after each empty poll, so a stop is seen within one slice.
        if (stopping_) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        if (yieldUnderLoad && now - since >= limits_.crowdedGrace && crowded_ && crowded_()) {
            return false;
        }
        // Sleeps at most one slice. The extra millisecond makes up for truncation, so 0.4 ms left
        // becomes a 1 ms poll instead of a busy loop of zero-length polls.
        waitMs = static_cast<int>(
            std::min<milliseconds>(
                kSlice, std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1))
                .count());
    }
}

// Stores acceptedAt for BeginRequest. A fresh connection is bounded by headerTimeout from
// acceptance, and a kept-alive one by keepAliveTimeout from now.
bool ConnectionStream::WaitForRequest(std::optional<Clock::time_point> acceptedAt) {
    acceptedAt_ = acceptedAt;
    if (bufferPos_ < buffer_.size()) {
        return true;  // a pipelined request is already here
    }
    const auto now = Clock::now();
    // Either gives way to waiting connections after the grace: a kept-alive connection is not
    // cut while its client prepares the next request of a task, when closing would race it.
    const auto deadline =
        acceptedAt ? *acceptedAt + limits_.headerTimeout : now + limits_.keepAliveTimeout;
    const auto since = acceptedAt ? *acceptedAt : now;
    return WaitFor(POLLIN, deadline, true, since);
}

// Resets the state kept for each request; bodyCap is the most body bytes read hands out before it
// fails.
void ConnectionStream::BeginRequest(size_t bodyCap) {
    phase_ = Phase::Headers;
    requestBegan_ = Clock::now();
    serial_.clear();
    // When WaitForRequest got an acceptance time, the header deadline counts from acceptance, so
    // time spent queued or in the handshake is included; otherwise it counts from now.
    requestStart_ = acceptedAt_ ? *acceptedAt_ : requestBegan_;
    headerDeadline_ = requestStart_ + limits_.headerTimeout;
    lineLength_ = 1;  // the request line is not an empty line
    bodyBytes_ = 0;
    bodyCap_ = bodyCap;
    bodyTooLarge_ = false;
    closeAfterReply_ = false;
    readFailed_ = false;
}

// Refills the buffer with one receive and waits until the phase deadline or silenceTimeout from
// now, whichever comes first; only header waits give way to a crowd. On failure the buffer is
// emptied so that no stale bytes are handed out.
bool ConnectionStream::Fill() {
    const bool headers = phase_ == Phase::Headers;
    const auto deadline =
        std::min(headers ? headerDeadline_ : bodyDeadline_, Clock::now() + limits_.silenceTimeout);
    buffer_.resize(kReadChunk);
    bufferPos_ = 0;
    for (;;) {
        if (!WaitFor(POLLIN, deadline, headers, requestStart_)) {
            buffer_.clear();
            return false;
        }
        const ssize_t n = RecvSome(buffer_.data(), buffer_.size());
        if (n > 0) {
            buffer_.resize(static_cast<size_t>(n));
            return true;
        }
        // A result of 0 (peer closed) or -1 ends the read; -2 waits again.
        if (n != -2) {
            buffer_.clear();
            return false;
        }
    }
}

// Buffered bytes count as readable without touching the socket.
bool ConnectionStream::is_readable() const {
    if (bufferPos_ < buffer_.size()) {
        return true;
    }
    const bool headers = phase_ == Phase::Headers;
    const auto deadline =
        std::min(headers ? headerDeadline_ : bodyDeadline_, Clock::now() + limits_.silenceTimeout);
    return WaitFor(POLLIN, deadline, headers, requestStart_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A receive happens only when the buffer is used up, so a pipelined request already buffered
    // is served first.
    if (bufferPos_ >= buffer_.size() && !Fill()) {
        readFailed_ = true;
        return -1;
    }
    size_t n = std::min(size, buffer_.size() - bufferPos_);
    if (phase_ == Phase::Headers) {
        // Hand out bytes up to the empty line that ends the headers (CR LF or a bare LF, as
        // the parser takes either); what follows is body.
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer_[bufferPos_ + i];
            if (c == '\r') {
                continue;
            }
            if (c != '\n') {
                ++lineLength_;
                continue;
            }
            const bool emptyLine = lineLength_ == 0;
            lineLength_ = 0;
            if (emptyLine) {
                // The returned count stops right after the blank line, and the rest of the buffer
                // is kept for body reads. For "GET / HTTP/1.1\r\n\r\nabc" this call returns the 18
                // bytes up to the second LF and leaves "abc".
                n = i + 1;
                phase_ = Phase::Body;
                // The body clock starts only when the headers end.
                bodyDeadline_ = Clock::now() + limits_.bodyTimeout;
                break;
            }
        }
    } else {
        // The cap is checked before counting, so a chunk that would pass it fails as a whole. With
        // a cap of 10 and 8 bytes already read, a 3-byte chunk fails and nothing is copied; a body
        // of exactly 10 bytes passes.
        if (bodyBytes_ + n > bodyCap_) {
            bodyTooLarge_ = true;
            readFailed_ = true;
            return -1;
        }
        bodyBytes_ += n;
    }
    std::copy_n(buffer_.data() + bufferPos_, n, ptr);
    bufferPos_ += n;
    return static_cast<ssize_t>(n);
}

bool ConnectionStream::is_writable() const {
    // Writes never give way to a crowd; each wait allows silenceTimeout without progress.
    return WaitFor(POLLOUT, Clock::now() + limits_.silenceTimeout, false, Clock::now());
}

// Loops until every byte is sent and waits before each send; any failure returns -1, even after
// part of the data went out.
ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (!WaitFor(POLLOUT, Clock::now() + limits_.silenceTimeout, false, Clock::now())) {
            return -1;
        }
        const ssize_t n = SendSome(ptr + sent, size - sent);
        if (n == -2) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

// Leaves ip and port untouched when the peer address cannot be read.
void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        AddressOf(address, length, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        AddressOf(address, length, ip, port);
    }
}

}  // namespace kivra::server
