#include "support/TestHttpServer.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace kivra::test {

namespace {

constexpr size_t kStreamChunk = 64 * 1024;

std::string NormalisePath(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.front() != '/') {
        result.insert(result.begin(), '/');
    }
    return result;
}

}  // namespace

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
    // added while the server runs.
    const std::string any = ".*";
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(req, res);
    };
    server_.Get(any, dispatch);
    server_.Post(any, dispatch);
    server_.Put(any, dispatch);
    server_.Patch(any, dispatch);
    server_.Delete(any, dispatch);
    server_.Options(any, dispatch);
    // Bounds how long the destructor waits for an idle keep-alive connection.
    server_.set_keep_alive_timeout(1);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        port_ = 0;
        return;
    }
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        finished_ = true;
    });
    // stop() does nothing until the accept loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && !finished_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server_.is_running()) {
        port_ = 0;
    }
}

TestHttpServer::~TestHttpServer() {
    if (!thread_.joinable()) {
        return;
    }
    // stop() only works once the accept loop runs; a loop that never started ends by itself.
    while (!finished_) {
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
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    return BaseUrl() + std::string(path);
}

void TestHttpServer::On(std::string_view method, std::string_view path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[{std::string(method), NormalisePath(path)}] = std::move(handler);
}

void TestHttpServer::Reply(std::string_view method, std::string_view path, std::string body,
                           int status, std::string contentType) {
    On(method, path,
       [body = std::move(body), status, contentType = std::move(contentType)](
           const RecordedRequest&, httplib::Response& res) {
           res.status = status;
           res.set_content(body, contentType);
       });
}

void TestHttpServer::ReplySequence(std::string_view method, std::string_view path,
                                   std::vector<std::string> bodies, std::string contentType) {
    if (bodies.empty()) {
        bodies.emplace_back();
    }
    struct State {
        std::mutex mutex;
        std::vector<std::string> bodies;
        size_t next = 0;
    };
    auto state = std::make_shared<State>();
    state->bodies = std::move(bodies);
    On(method, path,
       [state, contentType = std::move(contentType)](const RecordedRequest&,
                                                     httplib::Response& res) {
           std::lock_guard<std::mutex> lock(state->mutex);
           const size_t index = std::min(state->next, state->bodies.size() - 1);
           ++state->next;
           res.set_content(state->bodies[index], contentType);
       });
}

void TestHttpServer::ServeStream(std::string_view method, std::string_view path, uint64_t length,
                                 ChunkFiller filler, std::string contentType) {
    if (!filler) {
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
                                        std::string chunk(std::min(size, kStreamChunk), '\0');
                                        filler(offset, chunk.data(), chunk.size());
                                        return sink.write(chunk.data(), chunk.size());
                                    });
       });
}

char TestHttpServer::PatternByte(uint64_t offset) {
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
    const std::string wanted = NormalisePath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(),
                      [&](const RecordedRequest& request) { return request.path == wanted; }));
}

std::optional<RecordedRequest> TestHttpServer::Last(std::string_view path) const {
    const std::string wanted = NormalisePath(path);
    std::lock_guard<std::mutex> lock(mutex_);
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

void TestHttpServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    request.headers = req.headers;
    request.body = req.body;
    request.params.insert(req.params.begin(), req.params.end());
    for (const auto& [name, file] : req.files) {
        request.parts.push_back({file.name, file.filename, file.content_type, file.content});
    }

    Handler handler;
    {
        // Recorded before the reply goes out, so a client that got its answer finds its
        // request here.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        auto it = handlers_.find({request.method, request.path});
        if (it == handlers_.end()) {
            it = handlers_.find({"*", request.path});
        }
        if (it != handlers_.end()) {
            handler = it->second;
        }
    }
    if (handler) {
        handler(request, res);
    } else {
        res.status = 404;
        res.set_content("no handler for " + request.method + " " + request.path, "text/plain");
    }
}

}  // namespace kivra::test
