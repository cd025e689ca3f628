// One accepted connection as cpp-httplib reads and writes it, with deadlines the library does
// not have: the request's headers must arrive within one time limit and its body within
// another, however slowly the bytes trickle in; a body is cut off past the limit its route
// allows, whether it comes with a length or chunked. While other connections wait for a worker,
// a connection that is idle or still sending its headers after a short grace gives way.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kivra::server {

struct ConnectionLimits {
    std::chrono::milliseconds headerTimeout{10'000};    // first byte to the end of the headers
    std::chrono::milliseconds bodyTimeout{120'000};     // end of the headers to the end of the body
    std::chrono::milliseconds silenceTimeout{10'000};   // longest pause while reading or writing
    std::chrono::milliseconds keepAliveTimeout{5'000};  // idle time between requests
    std::chrono::milliseconds crowdedGrace{1'000};      // slow or idle time tolerated under load
    size_t keepAliveMax = 100;                          // requests on one connection
};

class ConnectionStream : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    // `crowded` tells whether connections are waiting for a worker; `stopping` ends every wait.
    ConnectionStream(int fd, const ConnectionLimits& limits, const std::atomic<bool>& stopping,
                     std::function<bool()> crowded);

    // Makes the connection TLS (the stream owns `ssl` from here): the handshake must end within
    // the header time-out from `acceptedAt`, giving way under load like a slow request.
    bool StartTls(SSL* ssl, Clock::time_point acceptedAt);
    // Sends TLS's closing alert when the connection is TLS.
    void EndTls();
    ~ConnectionStream() override;

    // Waits for the first byte of the next request: false when the connection closed, stayed
    // idle too long, or gives way to waiting connections. `acceptedAt` for the first request.
    bool WaitForRequest(std::optional<Clock::time_point> acceptedAt);
    // Starts the deadlines of one request; its body may be at most `bodyCap` bytes on the wire.
    void BeginRequest(size_t bodyCap);
    void SetBodyCap(size_t bodyCap) { bodyCap_ = bodyCap; }
    // The body went past its cap; the request failed for that reason.
    bool bodyTooLarge() const { return bodyTooLarge_; }
    // The reply goes out without the body having been read: the connection must end after it.
    void CloseAfterReply() { closeAfterReply_ = true; }
    bool closeAfterReply() const { return closeAfterReply_; }
    // A read of this request failed (closed, timed out, too large): what is left of it on the
    // connection cannot be told from the next request.
    bool readFailed() const { return readFailed_; }
    // For the request's log line: when it began, and whose it is once a handler knows.
    Clock::time_point requestBegan() const { return requestBegan_; }
    void SetSerial(std::string serial) { serial_ = std::move(serial); }
    const std::string& serial() const { return serial_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

  private:
    enum class Phase { Headers, Body };

    // Waits until the socket is ready for `events` or `deadline` passes; gives way under load
    // when `yieldUnderLoad` and the grace has passed since `since`.
    bool WaitFor(short events, Clock::time_point deadline, bool yieldUnderLoad,
                 Clock::time_point since) const;
    bool Fill();
    // One read or write on the socket or through TLS: bytes moved, 0 at the end, -1 on an
    // error, -2 when nothing can move yet.
    ssize_t RecvSome(char* ptr, size_t size);
    ssize_t SendSome(const char* ptr, size_t size);

    int fd_;
    ConnectionLimits limits_;
    const std::atomic<bool>& stopping_;
    std::function<bool()> crowded_;

    SSL* ssl_ = nullptr;
    std::string buffer_;
    size_t bufferPos_ = 0;
    Phase phase_ = Phase::Headers;
    Clock::time_point requestStart_{};
    std::optional<Clock::time_point> acceptedAt_;
    Clock::time_point headerDeadline_{};
    Clock::time_point bodyDeadline_{};
    size_t lineLength_ = 1;  // bytes of the header line read so far, CR left out
    size_t bodyBytes_ = 0;
    size_t bodyCap_ = 0;
    bool bodyTooLarge_ = false;
    bool closeAfterReply_ = false;
    bool readFailed_ = false;
    Clock::time_point requestBegan_{};
    std::string serial_;
};

// The stream of the request being handled on this thread (null outside a request), for the
// checks that run before a body is read.
ConnectionStream* CurrentConnection();
void SetCurrentConnection(ConnectionStream* stream);

}  // namespace kivra::server
