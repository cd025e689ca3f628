// One libcurl easy handle with its response, a url-encoded POST body under construction and,
// alternatively, a multipart form. Every task makes its own clients and uses them on one thread.
//
// Callers judge each reply by its body; the HTTP status of the last request is there for the few
// that also need it (responseCode()). Cookies set by the server live in the handle's memory and
// go back with every later request of the same client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef void CURL;
struct curl_mime;

namespace kivra {

// Receives the body of a request as it arrives, instead of the in-memory response. Used for
// large downloads that stream to a file. Return false to abort the transfer (Perform then
// returns libcurl's write error).
class ResponseSink {
  public:
    virtual ~ResponseSink() = default;
    virtual bool Write(const char* data, size_t size) = 0;
};

class HttpClient {
  public:
    // Body of the last request. Empty is data == nullptr and size == 0; otherwise data[size]
    // is 0, so the body can also be read as a NUL-terminated byte string.
    struct Response {
        char* data = nullptr;
        int32_t size = 0;
    };

    enum class FormPartKind { File, Contents };

    // libcurl's progress signature: user data, total and current download bytes, total and
    // current upload bytes. Returns 0 to let the transfer go on.
    using ProgressFunction = int (*)(void* userData, double dlTotal, double dlNow, double ulTotal,
                                     double ulNow);

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Appends "&" (unless the body is empty) and the text unchanged.
    void AddField(std::u16string_view nameValue);
    // Appends "&" (unless empty), name, "=" and each of the `length` bytes as two upper-case
    // hexadecimal digits. A length of 0 or less appends "name=" alone.
    void AddEncodedField(std::u16string_view name, const void* bytes, int32_t length);
    void ClearFields();
    // Adds one multipart part: a file whose contents libcurl reads during the transfer, or text.
    void AddFormPart(std::string_view name, FormPartKind kind, std::string_view value);

    // Applies the proxy string from proxy discovery. Empty does nothing, and so does a string
    // longer than 1022 bytes of UTF-8 or one holding an unpaired surrogate.
    void SetProxy(std::u16string_view proxy);
    void SetUrl(std::u16string_view url);
    void SetUrl(std::string_view urlBytes);
    void SetProgressHandler(ProgressFunction function, void* userData);

    // Sends the next bodies to `sink` instead of the in-memory response; nullptr switches back.
    // The sink must outlive the requests it receives.
    void SetResponseSink(ResponseSink* sink);

    // The most bytes the in-memory response may hold; a longer body aborts the transfer and
    // responseTooLarge() says so. 0 restores the default (what a 32-bit size can count).
    void SetResponseLimit(size_t bytes);
    // The last Perform stopped because the body passed the response limit.
    bool responseTooLarge() const { return tooLarge_; }

    // Sends the request: the url-encoded body if any, else the form if any, else a GET.
    // Returns libcurl's result code (0 is success).
    int Perform();
    void ResetResponse();

    const Response& response() const { return response_; }
    // HTTP status of the last Perform; 0 when none arrived.
    long responseCode() const { return responseCode_; }
    std::string_view body() const {
        return response_.data ? std::string_view(response_.data, response_.size)
                              : std::string_view();
    }

    // Test and diagnostics: the url-encoded body as it stands.
    const std::u16string& fields() const { return fields_; }

  private:
    static size_t AppendHandler(char* data, size_t size, size_t count, void* user);
    static int ProgressTrampoline(void* user, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                                  int64_t ulNow);

    CURL* handle_ = nullptr;
    Response response_;
    std::u16string fields_;
    std::string url_;
    std::string postBody_;
    std::string proxy_;
    curl_mime* form_ = nullptr;
    ResponseSink* sink_ = nullptr;
    ProgressFunction progress_ = nullptr;
    void* progressData_ = nullptr;
    bool writeFailed_ = false;
    bool tooLarge_ = false;
    size_t limit_ = 0;     // 0: kMaxResponseBytes
    size_t capacity_ = 0;  // bytes allocated at response_.data
    long responseCode_ = 0;
};

// The process-wide libcurl initialisation, done once and safely before any client exists.
// Every HttpClient calls it; front ends may call it early in main.
void EnsureCurlGlobalInit();

// Seconds a connection may take to open, and seconds a transfer may go without moving a byte,
// before the request fails: 30 and 60, or the whole positive numbers in the environment
// variables UPDATE_CONNECT_TIMEOUT and UPDATE_STALL_TIMEOUT.
long ConnectTimeoutSeconds();
long StallTimeoutSeconds();

}  // namespace kivra
