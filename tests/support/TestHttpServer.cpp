/*
 * Runs a local HTTP server on cpp-httplib whose replies tests script by method and path. The
 * constructor registers catch-all routes that turn each request into a RecordedRequest and pass it
 * to Dispatch. For methods with a body, ReadBody also fills in the body, multipart parts and form
 * fields. Dispatch records the request and calls the handler found for its method and path, or for
 * method "*", or replies 404. On, Reply, ReplySequence and ServeStream fill handlers_ under
 * mutex_, which also guards requests_, so a test can change handlers and read requests while the
 * listening thread serves. A port of 0 means the server is not listening.
 */
#include "support/TestHttpServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace kivra::test {

namespace {

// ServeStream never builds more than this many bytes per provider call, however long the body is.
constexpr size_t kStreamChunk = 64 * 1024;

// For example, "api/x" becomes "/api/x" and "" becomes "/", so paths given with or without a
// leading slash match the same requests.
std::string NormalisePath(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.front() != '/') {
        result.insert(result.begin(), '/');
    }
    return result;
}

}  // namespace

// A missing header and an empty one both give an empty string; HasHeader tells them apart.
std::string RecordedRequest::Header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    return headers.find(std::string(name)) != headers.end();
}

std::string RecordedRequest::Param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? std::string() : it->second;
}

// Returns the first part with this name, as a pointer into `parts`, or null when there is none.
const RecordedPart* RecordedRequest::Part(std::string_view name) const {
    for (const RecordedPart& part : parts) {
        if (part.name == name) {
            return &part;
        }
    }
    return nullptr;
}

TestHttpServer::TestHttpServer() {
    // One catch-all route per method: the scripted table below decides, so handlers can be
    // added while the server runs. Methods with a body read it themselves, because the
    // library's own reading refuses url-encoded bodies over 8 KiB.
    const std::string any = ".*";
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(Record(req), res);
    };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        RecordedRequest request = Record(req);
        // When the body cannot be read, the reply is 400, and the request is neither recorded nor
        // handled.
        if (!ReadBody(req, reader, request)) {
            res.status = 400;
            res.set_content("unreadable request body", "text/plain");
            return;
        }
        Dispatch(std::move(request), res);
    };
    server_.Get(any, plain);
    server_.Options(any, plain);
    server_.Post(any, withBody);
    server_.Put(any, withBody);
    server_.Patch(any, withBody);
    server_.Delete(any, withBody);
    // Bounds how long the destructor waits for an idle keep-alive connection.
    server_.set_keep_alive_timeout(1);

    // The server listens only on loopback, on a port the system picks.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        // No thread is started, so the destructor returns at once.
        port_ = 0;
        return;
    }
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        // finished_ lets both the constructor's wait and the destructor's loop stop when listening
        // ends early.
        finished_ = true;
    });
    // stop() does nothing until the accept loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait ends as soon as the loop runs or has finished, or after at most ten seconds.
    while (!server_.is_running() && !finished_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A loop that never started leaves the port at 0, which callers can test.
    if (!server_.is_running()) {
        port_ = 0;
    }
}

TestHttpServer::~TestHttpServer() {
    // Without a thread the bind failed, and there is nothing to stop.
    if (!thread_.joinable()) {
        return;
    }
    // stop() only works once the accept loop runs; a loop that never started ends by itself.
    while (!finished_) {
        // stop is called once, as soon as the accept loop runs; after that, join waits for the
        // thread to leave.
        if (server_.is_running()) {
            server_.stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

std::string TestHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string TestHttpServer::Url(std::string_view path) const {
    // All leading slashes are dropped, so Url("//a/b") gives BaseUrl() followed by "a/b", with
    // exactly one slash between them.
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    return BaseUrl() + std::string(path);
}

void TestHttpServer::On(std::string_view method, std::string_view path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment replaces any earlier handler for the same method and path. A method of "*" serves
    // any method that has no exact entry.
    handlers_[{std::string(method), NormalisePath(path)}] = std::move(handler);
}

void TestHttpServer::Reply(std::string_view method, std::string_view path, std::string body,
                           int status, std::string contentType) {
    // The body, status and type are captured by value, so every matching request gets the same
    // reply.
    On(method, path,
       [body = std::move(body), status, contentType = std::move(contentType)](
           const RecordedRequest&, httplib::Response& res) {
           res.status = status;
           res.set_content(body, contentType);
       });
}

void TestHttpServer::ReplySequence(std::string_view method, std::string_view path,
                                   std::vector<std::string> bodies, std::string contentType) {
    // One empty body is added so that `size() - 1` below cannot wrap around.
    if (bodies.empty()) {
        bodies.emplace_back();
    }
    struct State {
        std::mutex mutex;
        std::vector<std::string> bodies;
        size_t next = 0;
    };
    // Dispatch calls a copy of the handler, so the counter lives in shared state that all copies
    // see. Its mutex orders requests served at the same time.
    auto state = std::make_shared<State>();
    state->bodies = std::move(bodies);
    On(method, path,
       [state, contentType = std::move(contentType)](const RecordedRequest&,
                                                     httplib::Response& res) {
           std::lock_guard<std::mutex> lock(state->mutex);
           // With bodies {"a", "b"}, the first request gets "a", the second "b", and every later
           // one "b" again.
           const size_t index = std::min(state->next, state->bodies.size() - 1);
           ++state->next;
           res.set_content(state->bodies[index], contentType);
       });
}

void TestHttpServer::ServeStream(std::string_view method, std::string_view path, uint64_t length,
                                 ChunkFiller filler, std::string contentType) {
    if (!filler) {
        // The default filler writes the same bytes that PatternBytes returns, so tests can compare
        // a download against it.
        filler = [](uint64_t offset, char* out, size_t size) {
            for (size_t i = 0; i < size; ++i) {
                out[i] = PatternByte(offset + i);
            }
        };
    }
    On(method, path,
       [length, filler = std::move(filler), contentType = std::move(contentType)](
           const RecordedRequest&, httplib::Response& res) {
           res.set_content_provider(static_cast<size_t>(length), contentType,
                                    [filler](size_t offset, size_t size, httplib::DataSink& sink) {
                                        // The chunk is filled starting at `offset`, the position
                                        // of its first byte in the stream.
                                        std::string chunk(std::min(size, kStreamChunk), '\0');
                                        filler(offset, chunk.data(), chunk.size());
                                        // The sink's result is passed back, so a failed write
                                        // stops the stream.
                                        return sink.write(chunk.data(), chunk.size());
                                    });
       });
}

char TestHttpServer::PatternByte(uint64_t offset) {
    // The byte depends only on its offset: 0 gives 0, 1 gives 7, and 300 gives (2100 + 1) & 0xFF =
    // 53. This holds however the stream is split into chunks.
    return static_cast<char>((offset * 7 + offset / 251) & 0xFF);
}

std::string TestHttpServer::PatternBytes(uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = PatternByte(offset + i);
    }
    return bytes;
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestHttpServer::Count(std::string_view path) const {
    // Both sides are normalised, so Count("x") and Count("/x") agree.
    const std::string wanted = NormalisePath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(),
                      [&](const RecordedRequest& request) { return request.path == wanted; }));
}

std::optional<RecordedRequest> TestHttpServer::Last(std::string_view path) const {
    const std::string wanted = NormalisePath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // The search runs from the newest request, so the most recent match is returned.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->path == wanted) {
            return *it;
        }
    }
    return std::nullopt;
}

void TestHttpServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

RecordedRequest TestHttpServer::Record(const httplib::Request& req) {
    RecordedRequest request;
    request.method = req.method;
    request.target = req.target;
    request.path = req.path;
    // A request sent through a proxy names the whole URL; keep the path for matching.
    for (const char* scheme : {"http://", "https://"}) {
        if (request.path.rfind(scheme, 0) == 0) {
            const size_t slash = request.path.find('/', std::strlen(scheme));
            request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
        }
    }
    request.headers = req.headers;
    // Only the query is added here; ReadBody adds url-encoded form fields later.
    request.params.insert(req.params.begin(), req.params.end());  // the query
    return request;
}

bool TestHttpServer::ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                              RecordedRequest& request) {
    if (req.is_multipart_form_data()) {
        // Each part header starts a new part, and the data that follows is appended to the latest
        // part.
        return reader(
            [&](const httplib::MultipartFormData& header) {
                request.parts.push_back(
                    {header.name, header.filename, header.content_type, std::string()});
                return true;
            },
            [&](const char* data, size_t size) {
                // Data arriving before any part header fails the read, which leads to the 400
                // reply.
                if (request.parts.empty()) {
                    return false;
                }
                request.parts.back().content.append(data, size);
                return true;
            });
    }
    // Any other body is collected whole into `body`.
    if (!reader([&](const char* data, size_t size) {
            request.body.append(data, size);
            return true;
        })) {
        return false;
    }
    // A prefix test is used, so a type carrying a parameter such as "; charset=UTF-8" still
    // matches. Form fields are then added to the query parameters.
    if (request.Header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::Params form;
        httplib::detail::parse_query_text(request.body, form);
        request.params.insert(form.begin(), form.end());
    }
    return true;
}

void TestHttpServer::Dispatch(RecordedRequest request, httplib::Response& res) {
    Handler handler;
    {
        // Recorded before the reply goes out, so a client that got its answer finds its
        // request here.
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy is stored, because the request itself is passed on to the handler after the lock
        // is released.
        requests_.push_back(request);
        auto it = handlers_.find({request.method, request.path});
        if (it == handlers_.end()) {
            // A handler registered for method "*" is used only when no handler matches the exact
            // method.
            it = handlers_.find({"*", request.path});
        }
        if (it != handlers_.end()) {
            handler = it->second;
        }
    }
    if (handler) {
        // The handler runs without mutex_, so it may call On or requests() without blocking on the
        // same non-recursive mutex.
        handler(request, res);
    } else {
        // The 404 text names the method and path that had no handler.
        res.status = 404;
        res.set_content("no handler for " + request.method + " " + request.path, "text/plain");
    }
}

}  // namespace kivra::test
