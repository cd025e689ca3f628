// A real HTTP server on 127.0.0.1 for one test: it listens on an ephemeral port in a background
// thread from construction to destruction, answers what the test scripts per method and path,
// and records every request it receives, in order.
//
// Unscripted requests are recorded too and answered with 404 and a short body. A handler may set
// any header on its reply, cookies included: res.set_header("Set-Cookie", "sid=1; Path=/").
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivra::test {

// One part of a multipart/form-data request.
struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query (and without scheme and host when proxied)
    std::string target;  // as sent, query included
    httplib::Headers headers;
    std::string body;  // the raw bytes; empty for multipart requests, see parts
    // Query and url-encoded body values, decoded by the server library.
    std::multimap<std::string, std::string> params;
    std::vector<RecordedPart> parts;  // in the order they arrived

    // The first value of a header (names compare case-insensitively); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // The first value of a parameter; empty when absent.
    std::string Param(std::string_view name) const;
    // The first part of that name, or nullptr.
    const RecordedPart* Part(std::string_view name) const;
};

class TestHttpServer {
  public:
    using Handler = std::function<void(const RecordedRequest& request, httplib::Response& res)>;
    // Fills `size` bytes of a streamed body starting at `offset`.
    using ChunkFiller = std::function<void(uint64_t offset, char* out, size_t size)>;

    // Starts listening; returns once the server accepts connections. A test should check
    // listening() (ASSERT_TRUE(server.listening())).
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string BaseUrl() const;
    // BaseUrl() followed by `path` without its leading '/'.
    std::string Url(std::string_view path) const;

    // Scripts the answer to `method` ("GET", "POST", ...; "*" for any) on `path` (exact, without
    // query). A later call for the same method and path replaces the earlier one; an exact
    // method wins over "*".
    void On(std::string_view method, std::string_view path, Handler handler);
    // A fixed reply.
    void Reply(std::string_view method, std::string_view path, std::string body, int status = 200,
               std::string contentType = "text/plain");
    // Fixed replies used one after another; the last one repeats.
    void ReplySequence(std::string_view method, std::string_view path,
                       std::vector<std::string> bodies, std::string contentType = "text/plain");
    // A body of `length` bytes produced piece by piece as it is sent, so a large download does
    // not sit in memory. Without a filler the bytes are PatternByte(offset).
    void ServeStream(std::string_view method, std::string_view path, uint64_t length,
                     ChunkFiller filler = nullptr,
                     std::string contentType = "application/octet-stream");

    // The byte at `offset` of the default streamed body: a cheap pattern that does not repeat
    // with any power-of-two period, so a lost or doubled block shows.
    static char PatternByte(uint64_t offset);
    static std::string PatternBytes(uint64_t offset, size_t size);

    // Every request received so far, in order of arrival (a copy).
    std::vector<RecordedRequest> requests() const;
    // How many requests went to `path` (any method).
    size_t Count(std::string_view path) const;
    // The most recent request to `path` (any method), if any.
    std::optional<RecordedRequest> Last(std::string_view path) const;
    void ClearRequests();

  private:
    static RecordedRequest Record(const httplib::Request& req);
    static bool ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                         RecordedRequest& request);
    void Dispatch(RecordedRequest request, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;  // (method, path)
    std::vector<RecordedRequest> requests_;
};

}  // namespace kivra::test
