/*
 * Runs HttpClient against a local TestHttpServer and checks what reaches the wire and what the
 * client keeps: url-encoded fields and multipart form parts, cookies, status codes, the response
 * buffer and its size limit, proxies, progress callbacks and streaming sinks. Most tests go
 * through the fixture's Send, which points the client at one server path, stores Perform's return
 * code in `result` and hands back the last request the server recorded for that path. Fields
 * persist on a client across Perform calls until ClearFields, while form parts go with one request
 * only. Tests that change the time-out environment variables set them before the client runs and
 * remove them afterwards, so later tests see the defaults.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"

namespace kivra {
namespace {

using test::RecordedRequest;
using test::TestHttpServer;

// Each test gets a fresh server. SetUp stops the test at once if the server is not listening, so
// later failures cannot come from a dead server.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    // Sends whatever the client holds to `path` and returns what the server saw.
    RecordedRequest Send(HttpClient& client, const std::string& path) {
        client.SetUrl(server.Url(path));
        // Kept in the fixture so a test can check Perform's code (0 on success) after looking at
        // the returned request.
        result = client.Perform();
        auto last = server.Last(path);
        // With no request recorded for the path, a default RecordedRequest comes back, so the
        // comparisons that follow fail on empty values instead of crashing.
        return last ? *last : RecordedRequest{};
    }

    TestHttpServer server;
    // -1 means Perform has not run yet; Perform returns 0 or a libcurl error code.
    int result = -1;
};

TEST_F(HttpClientTest, UrlEncodedBodiesOnTheWire) {
    server.Reply("POST", "/form", "ok");
    // The trailing zero byte shows that NUL is hex-encoded like any other byte: 'a', 'b', 0 become
    // "616200".
    const unsigned char abNul[] = {'a', 'b', 0};
    // 0xE3 checks that hex digits come out upper case, and 0x0F checks that the leading zero is
    // kept, giving "E30F".
    const unsigned char high[] = {0xE3, 0x0F};
    struct Case {
        const char* label;
        std::function<void(HttpClient&)> build;
        std::string body;
    };
    // AddField text goes out as it is, with no percent-escaping, after conversion from UTF-16 to
    // UTF-8: U+65E5 becomes E6 97 A5 and U+00E9 becomes C3 A9. A negative length is sent like a
    // zero length, as an empty value.
    const std::vector<Case> cases = {
        {"two fields", [](HttpClient& c) { c.AddField(u"a=1"), c.AddField(u"b=2"); }, "a=1&b=2"},
        {"one call", [](HttpClient& c) { c.AddField(u"a=1&b=2"); }, "a=1&b=2"},
        {"nothing escaped", [](HttpClient& c) { c.AddField(u"p=a b+c%"); }, "p=a b+c%"},
        {"UTF-8", [](HttpClient& c) { c.AddField(u"n=\u65E5\u00E9"); }, "n=\xE6\x97\xA5\xC3\xA9"},
        {"encoded", [&](HttpClient& c) { c.AddEncodedField(u"x", abNul, 3); }, "x=616200"},
        {"upper-case hex", [&](HttpClient& c) { c.AddEncodedField(u"x", high, 2); }, "x=E30F"},
        {"zero length", [&](HttpClient& c) { c.AddEncodedField(u"x", abNul, 0); }, "x="},
        {"negative length", [&](HttpClient& c) { c.AddEncodedField(u"x", abNul, -1); }, "x="},
        {"mixed",
         [&](HttpClient& c) {
             c.AddField(u"a=1");
             // A length of 2 takes only 'a' and 'b', giving "6162"; the zero-length field that
             // follows still sends its name as "y=". Pieces are joined with '&'.
             c.AddEncodedField(u"x", abNul, 2);
             c.AddEncodedField(u"y", abNul, 0);
         },
         "a=1&x=6162&y="},
    };
    for (const Case& c : cases) {
        // A new client for each case, so fields from one case never reach the next request.
        HttpClient client;
        c.build(client);
        const RecordedRequest request = Send(client, "form");
        EXPECT_EQ(result, 0) << c.label;
        EXPECT_EQ(request.method, "POST") << c.label;
        EXPECT_EQ(request.body, c.body) << c.label;
        // Every request that carries fields is a form POST with this content type and this
        // User-Agent.
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded") << c.label;
        EXPECT_EQ(request.Header("User-Agent"), "vrk-updater/1.0") << c.label;
        EXPECT_EQ(client.body(), "ok") << c.label;
    }
}

// Fields stay on the client and are sent again with each Perform until ClearFields. After that the
// request is a GET with no body and no Content-Type. The count of 3 shows that all three requests
// reached the server.
TEST_F(HttpClientTest, BodyIsResentUntilClearedThenGetFollows) {
    server.Reply("*", "/x", "reply");
    HttpClient client;
    client.AddField(u"f=1");
    EXPECT_EQ(Send(client, "x").body, "f=1");
    EXPECT_EQ(Send(client, "x").body, "f=1");
    EXPECT_EQ(client.fields(), u"f=1");

    client.ClearFields();
    const RecordedRequest get = Send(client, "x");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.body, "");
    EXPECT_FALSE(get.HasHeader("Content-Type"));
    EXPECT_EQ(server.Count("x"), 3u);
}

TEST_F(HttpClientTest, MultipartFormIsSentOnceAndFieldsWin) {
    test::TempCard card;
    // The length is given because the literal holds an embedded NUL; constructing from the pointer
    // alone would stop there and drop "end".
    card.Write("logs/tool.log", std::string("line 1\r\nline 2\0end", 18));
    server.Reply("*", "/up", "ok");
    HttpClient client;

    // A File part reads the named file from the card; the server sees only its last path
    // component, "tool.log", as the filename, and the content byte for byte, CR, LF and NUL
    // included.
    client.AddFormPart("file", HttpClient::FormPartKind::File, "logs/tool.log");
    client.AddFormPart("name", HttpClient::FormPartKind::Contents, "logs");
    RecordedRequest request = Send(client, "up");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(request.method, "POST");
    // rfind with position 0 is a prefix check: the header must begin with the multipart type and
    // its boundary parameter.
    EXPECT_EQ(request.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(request.parts.size(), 2u);
    ASSERT_NE(request.Part("file"), nullptr);
    EXPECT_EQ(request.Part("file")->filename, "tool.log");
    EXPECT_EQ(request.Part("file")->content, std::string("line 1\r\nline 2\0end", 18));
    ASSERT_NE(request.Part("name"), nullptr);
    EXPECT_EQ(request.Part("name")->content, "logs");

    // The form went with that request: fields now travel url-encoded, and without fields the
    // next request is a plain GET.
    client.AddField(u"a=1");
    request = Send(client, "up");
    EXPECT_EQ(request.body, "a=1");
    EXPECT_TRUE(request.parts.empty());
    client.ClearFields();
    EXPECT_EQ(Send(client, "up").method, "GET");

    // With both present the fields win and the form is dropped.
    client.AddFormPart("name", HttpClient::FormPartKind::Contents, "unsent");
    client.AddField(u"b=2");
    request = Send(client, "up");
    EXPECT_EQ(request.body, "b=2");
    EXPECT_TRUE(request.parts.empty());
    client.ClearFields();
    EXPECT_EQ(Send(client, "up").method, "GET");
}

// A File part whose file cannot be read makes Perform fail with a nonzero code and leaves the
// response body empty. The card exists but holds no missing.log.
TEST_F(HttpClientTest, UnreadableFormFileFailsTheRequest) {
    test::TempCard card;
    server.Reply("*", "/up", "ok");
    HttpClient client;
    client.AddFormPart("file", HttpClient::FormPartKind::File, "missing.log");
    client.SetUrl(server.Url("up"));
    EXPECT_NE(client.Perform(), 0);
    EXPECT_EQ(client.body(), "");
}

// Each client has its own cookie store. The first client sends back the cookie it got from the
// login reply, and a client created later starts with none.
TEST_F(HttpClientTest, CookiesStayWithTheirClient) {
    server.On("POST", "/login", [](const RecordedRequest&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        res.set_content("L", "text/plain");
    });
    server.Reply("POST", "/next", "ok");

    HttpClient first;
    first.AddField(u"s=1");
    // The login request itself carries no cookie, because the cookie arrives only in its reply.
    EXPECT_EQ(Send(first, "login").Header("Cookie"), "");
    EXPECT_EQ(Send(first, "next").Header("Cookie"), "sid=abc123");

    HttpClient second;
    second.AddField(u"s=2");
    EXPECT_FALSE(Send(second, "next").HasHeader("Cookie"));
}

// Error statuses and redirects do not make Perform fail. It returns 0, responseCode reports the
// status, and body() holds the page the server sent. The redirect is not followed, which the zero
// count for "elsewhere" shows. One client with one field is reused, so each request is a POST.
TEST_F(HttpClientTest, ErrorPagesAndRedirectsAreOrdinaryReplies) {
    server.Reply("POST", "/missing", "<h1>Not here</h1>", 404, "text/html");
    server.Reply("POST", "/broken", "oops", 500);
    server.On("POST", "/moved", [this](const RecordedRequest&, httplib::Response& res) {
        res.set_redirect(server.Url("elsewhere"));
        res.set_content("see elsewhere", "text/plain");
    });
    struct Case {
        const char* path;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"missing", 404, "<h1>Not here</h1>"},
        {"broken", 500, "oops"},
        {"moved", 302, "see elsewhere"},
        {"unscripted", 404, "no handler for POST /unscripted"},
    };
    HttpClient client;
    client.AddField(u"a=1");
    for (const Case& c : cases) {
        Send(client, c.path);
        EXPECT_EQ(result, 0) << c.path;
        EXPECT_EQ(client.responseCode(), c.status) << c.path;
        EXPECT_EQ(client.body(), c.body) << c.path;
    }
    EXPECT_EQ(server.Count("elsewhere"), 0u);
}

// The response buffer keeps a NUL after the body that `size` does not count. An empty reply frees
// the buffer, even one left from an earlier reply. A 5 MiB + 3 byte stream checks the buffer
// across many chunks, and ResetResponse frees it.
TEST_F(HttpClientTest, ResponseBufferShape) {
    server.Reply("GET", "/empty", "");
    server.Reply("GET", "/text", "hello");
    server.ServeStream("GET", "/big", 5 * 1024 * 1024 + 3);
    HttpClient client;

    client.SetUrl(server.Url("text"));
    ASSERT_EQ(client.Perform(), 0);
    ASSERT_EQ(client.response().size, 5);
    EXPECT_EQ(std::string(client.response().data), "hello");  // NUL right after the body

    // An empty reply leaves no buffer behind, also after a reply that had one.
    client.SetUrl(server.Url("empty"));
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(client.response().data, nullptr);
    EXPECT_EQ(client.response().size, 0);
    EXPECT_EQ(client.responseCode(), 200);

    client.SetUrl(server.Url("big"));
    ASSERT_EQ(client.Perform(), 0);
    ASSERT_EQ(client.response().size, 5 * 1024 * 1024 + 3);
    EXPECT_EQ(client.response().data[client.response().size], 0);
    // PatternBytes(offset, length) yields the same bytes that ServeStream sends, so the whole body
    // can be compared.
    EXPECT_TRUE(client.body() == TestHttpServer::PatternBytes(0, 5 * 1024 * 1024 + 3));

    client.ResetResponse();
    EXPECT_EQ(client.response().data, nullptr);
    EXPECT_EQ(client.response().size, 0);
}

// A 2000-character query and a 100000-character field must both arrive without truncation; the
// body is compared with the UTF-8 conversion of the field, not with its UTF-16 length.
TEST_F(HttpClientTest, LongUrlAndLongBodyArriveWhole) {
    server.Reply("POST", "/long", "ok");
    const std::string query(2000, 'q');
    std::u16string value(100000, u'v');
    value[50000] = u'\u00E9';  // two bytes in UTF-8, so the wire length differs from the text's
    HttpClient client;
    client.AddField(u"big=" + value);
    client.SetUrl(Utf8ToUtf16(server.Url("long") + "?q=" + query));
    ASSERT_EQ(client.Perform(), 0);
    auto request = server.Last("long");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->target, "/long?q=" + query);
    EXPECT_EQ(request->body, "big=" + Utf16ToUtf8(value));
}

TEST_F(HttpClientTest, ConnectionRefusedIsAnError) {
    std::string url;
    {
        // The server lives only inside this block, so its port is closed by the time the client
        // connects. The result is a refused connection, a nonzero code, status 0 and no buffer.
        TestHttpServer closed;
        url = closed.Url("x");
    }
    HttpClient client;
    client.SetUrl(url);
    EXPECT_NE(client.Perform(), 0);
    EXPECT_EQ(client.responseCode(), 0);
    EXPECT_EQ(client.response().data, nullptr);
}

// The limits come from the environment here, so the test waits seconds, not a minute.
class ScopedEnv {
  public:
    // The third argument of setenv overwrites any value already set.
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    // The name is unset on destruction so later tests see the defaults; `name_` must outlive the
    // object, and here it is always a string literal.
    ~ScopedEnv() { unsetenv(name_); }

  private:
    const char* name_;
};

// A server that stops sending in the middle of a body: the request ends with libcurl's time-out
// instead of waiting for ever.
TEST_F(HttpClientTest, StalledTransferFails) {
    // A one-second stall limit, so the test ends in about a second.
    ScopedEnv stall("UPDATE_STALL_TIMEOUT", "1");
    std::atomic<bool> released{false};
    server.On("GET", "/stall", [&released](const RecordedRequest&, httplib::Response& res) {
        // The provider announces 1000 bytes, sends 6, then waits in 50 ms steps for up to 400 × 50
        // ms = 20 s unless released, and returns false to end the response.
        res.set_content_provider(1000, "x/y", [&released](size_t, size_t, httplib::DataSink& sink) {
            sink.write("BFpart", 6);
            for (int i = 0; i < 400 && !released; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        });
    });
    HttpClient client;
    client.SetUrl(server.Url("stall"));
    EXPECT_EQ(client.Perform(), CURLE_OPERATION_TIMEDOUT);
    // Released after Perform, so the handler stops waiting instead of sleeping out the rest of its
    // loop.
    released = true;
}

#ifndef _WIN32
// Linux's sockets show a host that does not answer: a listening socket whose backlog is full and
// that never accepts, so the kernel drops the next handshake.
TEST_F(HttpClientTest, UnansweredConnectFails) {
    // A one-second connect limit bounds the wait for the dropped handshake.
    ScopedEnv connectLimit("UPDATE_CONNECT_TIMEOUT", "1");
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and bind picks a free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    // Four non-blocking connects return at once and fill the listener's zero-length backlog.
    for (int i = 0; i < 4; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // Gives the kernel time to queue the filler connections before the client tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HttpClient waiting;
    waiting.SetUrl("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    EXPECT_EQ(waiting.Perform(), CURLE_OPERATION_TIMEDOUT);
    // The fillers are closed before the listener they are queued on.
    for (int filler : fillers) {
        close(filler);
    }
    close(listener);
}
#endif

// A positive integer sets both limits. Unset, zero, negative, trailing characters, empty and
// overflowing values all fall back to 30 s for connecting and 60 s for stalls.
TEST(HttpClientSettings, TimeOutsFromTheEnvironment) {
    const struct {
        const char* value;
        long connect;
        long stall;
    } cases[] = {{nullptr, 30, 60},
                 {"5", 5, 5},
                 {"0", 30, 60},
                 {"-3", 30, 60},
                 {"7s", 30, 60},
                 {"", 30, 60},
                 {"99999999999999999999", 30, 60}};
    for (const auto& c : cases) {
        // Labels each failure with the value under test.
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) {
            setenv("UPDATE_CONNECT_TIMEOUT", c.value, 1);
            setenv("UPDATE_STALL_TIMEOUT", c.value, 1);
        } else {
            unsetenv("UPDATE_CONNECT_TIMEOUT");
            unsetenv("UPDATE_STALL_TIMEOUT");
        }
        EXPECT_EQ(ConnectTimeoutSeconds(), c.connect);
        EXPECT_EQ(StallTimeoutSeconds(), c.stall);
    }
    // Removed so later tests run with the default limits.
    unsetenv("UPDATE_CONNECT_TIMEOUT");
    unsetenv("UPDATE_STALL_TIMEOUT");
}

// A reply past the limit is not kept, whether its length is announced or it simply goes on.
TEST_F(HttpClientTest, ResponseLimitStopsALongBody) {
    server.ServeStream("GET", "/announced", 100000);
    server.On("GET", "/chunked", [](const RecordedRequest&, httplib::Response& res) {
        res.set_chunked_content_provider("x/y", [](size_t offset, httplib::DataSink& sink) {
            // Ends the chunked stream once 100000 bytes, 100 blocks, have gone out.
            if (offset >= 100000) {
                sink.done();
                return true;
            }
            const std::string block(1000, 'c');
            return sink.write(block.data(), block.size());
        });
    });
    server.Reply("GET", "/short", "fits");
    HttpClient client;
    client.SetResponseLimit(5000);
    for (const char* path : {"announced", "chunked"}) {
        SCOPED_TRACE(path);
        client.SetUrl(server.Url(path));
        EXPECT_NE(client.Perform(), 0);
        EXPECT_TRUE(client.responseTooLarge());
        EXPECT_LE(client.body().size(), 5000u);
    }
    client.SetUrl(server.Url("short"));
    EXPECT_EQ(client.Perform(), 0);
    // The flag belongs to each transfer: a short reply after the oversized ones clears it.
    EXPECT_FALSE(client.responseTooLarge());
    EXPECT_EQ(client.body(), "fits");

    // A limit of 0 means no limit, so the whole chunked body is kept.
    client.SetResponseLimit(0);
    client.SetUrl(server.Url("chunked"));
    EXPECT_EQ(client.Perform(), 0);
    EXPECT_EQ(client.body().size(), 100000u);
}

TEST_F(HttpClientTest, ProxyCarriesTheRequest) {
    // The test server plays the proxy: it receives the absolute URL of the real target.
    server.On("*", "/x", [](const RecordedRequest&, httplib::Response& res) {
        res.set_content("via proxy", "text/plain");
    });
    HttpClient client;
    client.SetProxy(u"");  // does nothing
    client.SetProxy(Utf8ToUtf16(server.BaseUrl()));
    client.SetUrl(std::string_view("http://update.example.invalid/x"));
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(client.body(), "via proxy");
    // A single recorded request shows the server received it as the proxy. The absolute target and
    // the Host header keep the real URL.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "http://update.example.invalid/x");
    EXPECT_EQ(server.requests()[0].Header("Host"), "update.example.invalid");
}

// A proxy is applied only while its UTF-8 form is at most 1022 bytes. U+00E9 counts as two bytes,
// so 1020 + 2 fits and 1021 + 2 does not. A lone surrogate cannot be converted and is refused.
// Without the proxy the request still succeeds directly.
TEST_F(HttpClientTest, ProxyThatDoesNotFitIsNotApplied) {
    server.On("*", "/x", [](const RecordedRequest&, httplib::Response& res) {
        res.set_content("seen", "text/plain");
    });
    // The server's own address as the proxy, padded with a path that libcurl ignores: when the
    // proxy is applied the request target is absolute, when it is not it is the bare path.
    const std::string base = server.BaseUrl();
    const struct {
        std::u16string proxy;
        bool applied;
    } cases[] = {
        {Utf8ToUtf16(base + std::string(1022 - base.size(), 'p')), true},
        {Utf8ToUtf16(base + std::string(1023 - base.size(), 'p')), false},
        {Utf8ToUtf16(base + std::string(1020 - base.size(), 'p')) + u"\u00E9", true},
        {Utf8ToUtf16(base + std::string(1021 - base.size(), 'p')) + u"\u00E9", false},
        {Utf8ToUtf16(base) + u'\xD800', false},
    };
    for (const auto& c : cases) {
        server.ClearRequests();
        HttpClient client;
        client.SetProxy(c.proxy);
        client.SetUrl(server.Url("/x"));
        ASSERT_EQ(client.Perform(), 0) << c.proxy.size();
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, c.applied ? server.Url("/x") : "/x")
            << c.proxy.size();
    }
}

// Collects every downloaded-bytes value passed to the progress handler, along with the last total
// it reported.
struct ProgressLog {
    std::vector<double> dlNow;
    double dlTotal = 0;
    bool abort = false;
};

// The arguments follow libcurl's progress callback order: download total, download now, upload
// total, upload now. A nonzero return aborts; the abort waits until some bytes have arrived.
int RecordProgress(void* user, double dlTotal, double dlNow, double, double) {
    auto* log = static_cast<ProgressLog*>(user);
    log->dlNow.push_back(dlNow);
    log->dlTotal = dlTotal;
    return log->abort && dlNow > 0 ? 1 : 0;
}

// The counts passed to the handler never decrease and end at the body's size, which is also the
// total reported. Returning 1 makes Perform return CURLE_ABORTED_BY_CALLBACK.
TEST_F(HttpClientTest, ProgressHandlerSeesGrowingCountsAndCanAbort) {
    const size_t size = 4 * 1024 * 1024;
    server.ServeStream("GET", "/big", size);
    HttpClient client;
    ProgressLog log;
    client.SetProgressHandler(&RecordProgress, &log);
    client.SetUrl(server.Url("big"));
    ASSERT_EQ(client.Perform(), 0);
    ASSERT_FALSE(log.dlNow.empty());
    EXPECT_TRUE(std::is_sorted(log.dlNow.begin(), log.dlNow.end()));
    EXPECT_EQ(log.dlNow.back(), static_cast<double>(size));
    EXPECT_EQ(log.dlTotal, static_cast<double>(size));

    ProgressLog aborting;
    aborting.abort = true;
    client.SetProgressHandler(&RecordProgress, &aborting);
    EXPECT_EQ(client.Perform(), CURLE_ABORTED_BY_CALLBACK);
}

// Checks the streamed body against the server's pattern as it arrives, without keeping it.
class PatternSink : public ResponseSink {
  public:
    // Each chunk is compared with PatternBytes at the running offset. A false return stops the
    // transfer; failAfter 0 never fails.
    bool Write(const char* data, size_t size) override {
        if (TestHttpServer::PatternBytes(received, size) != std::string(data, size)) {
            mismatch = true;
        }
        received += size;
        return !(failAfter > 0 && received >= failAfter);
    }
    uint64_t received = 0;
    uint64_t failAfter = 0;
    bool mismatch = false;
};

// With a sink set, the 8 MiB + 11 byte body goes only to the sink. A sink that refuses after the
// first chunk makes Perform return CURLE_WRITE_ERROR. Setting the sink to null brings back the
// memory buffer.
TEST_F(HttpClientTest, SinkReceivesLargeBodyAndCanAbort) {
    const uint64_t size = 8 * 1024 * 1024 + 11;
    server.ServeStream("GET", "/big", size);
    server.Reply("GET", "/small", "small");
    HttpClient client;
    PatternSink sink;
    client.SetResponseSink(&sink);
    client.SetUrl(server.Url("big"));
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(sink.received, size);
    EXPECT_FALSE(sink.mismatch);
    EXPECT_EQ(client.response().data, nullptr);  // nothing went to memory

    PatternSink failing;
    failing.failAfter = 1;
    client.SetResponseSink(&failing);
    EXPECT_EQ(client.Perform(), CURLE_WRITE_ERROR);
    EXPECT_LT(failing.received, size);

    client.SetResponseSink(nullptr);
    client.SetUrl(server.Url("small"));
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(client.body(), "small");
}

}  // namespace
}  // namespace kivra
