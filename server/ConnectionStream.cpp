#include "server/ConnectionStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kivra::server {

namespace {

using std::chrono::milliseconds;

// Waits are cut into slices so that a stop or a crowd is noticed quickly.
constexpr milliseconds kSlice{100};
constexpr size_t kReadChunk = 16 * 1024;

thread_local ConnectionStream* tCurrent = nullptr;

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

bool ConnectionStream::WaitFor(short events, Clock::time_point deadline, bool yieldUnderLoad,
                               Clock::time_point since) const {
    // What is ready is served before any deadline or crowd is looked at: a request that waited
    // in the queue with its bytes complete is not one to drop.
    int waitMs = 0;
    for (;;) {
        pollfd p{fd_, events, 0};
        const int rc = poll(&p, 1, waitMs);
        if (rc > 0) {
            return true;  // ready, or an error the next call reports
        }
        if (rc < 0 && errno != EINTR) {
            return false;
        }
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
        waitMs = static_cast<int>(
            std::min<milliseconds>(
                kSlice, std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1))
                .count());
    }
}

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

void ConnectionStream::BeginRequest(size_t bodyCap) {
    phase_ = Phase::Headers;
    requestBegan_ = Clock::now();
    serial_.clear();
    requestStart_ = acceptedAt_ ? *acceptedAt_ : requestBegan_;
    headerDeadline_ = requestStart_ + limits_.headerTimeout;
    lineLength_ = 1;  // the request line is not an empty line
    bodyBytes_ = 0;
    bodyCap_ = bodyCap;
    bodyTooLarge_ = false;
    closeAfterReply_ = false;
    readFailed_ = false;
}

bool ConnectionStream::Fill() {
    const bool headers = phase_ == Phase::Headers;
    const auto deadline =
        std::min(headers ? headerDeadline_ : bodyDeadline_, Clock::now() + limits_.silenceTimeout);
    if (!WaitFor(POLLIN, deadline, headers, requestStart_)) {
        return false;
    }
    buffer_.resize(kReadChunk);
    const ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) {
        buffer_.clear();
        bufferPos_ = 0;
        return false;
    }
    buffer_.resize(static_cast<size_t>(n));
    bufferPos_ = 0;
    return true;
}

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
                n = i + 1;
                phase_ = Phase::Body;
                bodyDeadline_ = Clock::now() + limits_.bodyTimeout;
                break;
            }
        }
    } else {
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
    return WaitFor(POLLOUT, Clock::now() + limits_.silenceTimeout, false, Clock::now());
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (!WaitFor(POLLOUT, Clock::now() + limits_.silenceTimeout, false, Clock::now())) {
            return -1;
        }
        const ssize_t n = send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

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
