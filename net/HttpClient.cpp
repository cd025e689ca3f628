#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/Text.h"

namespace kivra {

namespace {

constexpr const char* kUserAgent = "vrk-updater/1.0";
// The response counts its bytes in a signed 32-bit number, and keeps one more for the NUL.
constexpr size_t kMaxResponseBytes = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;
constexpr size_t kFirstResponseCapacity = 16 * 1024;
constexpr size_t kMaxProxyBytes = 1022;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallTimeoutSeconds = 60;

// A whole number of seconds from the environment, or `fallback` when unset or unusable.
long SecondsFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > 24L * 3600) {
        return fallback;
    }
    return value;
}
// libcurl's default receive buffer is 16 KiB: a large download then costs a write callback (and
// a write to the card) per 16 KiB. Larger blocks keep that per-byte overhead small.
constexpr long kReceiveBufferBytes = 512 * 1024;

// A lone half of a surrogate pair has no UTF-8 form.
bool HasUnpairedSurrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

static_assert(std::is_same_v<curl_off_t, int64_t>,
              "ProgressTrampoline is declared with int64_t in place of curl_off_t");

}  // namespace

long ConnectTimeoutSeconds() {
    return SecondsFromEnvironment("UPDATE_CONNECT_TIMEOUT", kConnectTimeoutSeconds);
}

long StallTimeoutSeconds() {
    return SecondsFromEnvironment("UPDATE_STALL_TIMEOUT", kStallTimeoutSeconds);
}

void EnsureCurlGlobalInit() {
    // Once per process and never undone: clients on several threads share it, and tearing it
    // down under a running job is what must not happen.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_ALL);
    (void)initialised;
}

HttpClient::HttpClient() {
    EnsureCurlGlobalInit();
    handle_ = curl_easy_init();
    if (!handle_) {
        return;
    }
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HttpClient::AppendHandler);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, kUserAgent);
    // The cookie engine on, in memory only: nothing is read from or written to disk.
    curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
    // Clients run on worker threads; libcurl must not use signals for its own time-outs.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    // A server that never answers, or stops sending in the middle of a body, ends the request
    // instead of holding the job for ever. Less than one byte a second over the whole stall
    // time is a transfer where nothing moved.
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds());
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, StallTimeoutSeconds());
    // A server whose certificate comes from an own authority (a test's, a company's): its
    // certificate file replaces the system's list. Verification stays on either way.
    if (const char* authority = std::getenv("UPDATE_CA_FILE"); authority && *authority) {
        curl_easy_setopt(handle_, CURLOPT_CAINFO, authority);
    }
    curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

HttpClient::~HttpClient() {
    if (form_) {
        curl_mime_free(form_);
        form_ = nullptr;
    }
    if (handle_) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    ResetResponse();
}

void HttpClient::AddField(std::u16string_view nameValue) {
    if (!fields_.empty()) {
        fields_ += u'&';
    }
    fields_ += nameValue;
}

void HttpClient::AddEncodedField(std::u16string_view name, const void* bytes, int32_t length) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    if (!fields_.empty()) {
        fields_ += u'&';
    }
    fields_ += name;
    fields_ += u'=';
    if (length <= 0 || !bytes) {
        return;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    fields_.reserve(fields_.size() + 2 * static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        fields_ += kHex[data[i] >> 4];
        fields_ += kHex[data[i] & 0x0F];
    }
}

void HttpClient::ClearFields() {
    fields_.clear();
}

void HttpClient::AddFormPart(std::string_view name, FormPartKind kind, std::string_view value) {
    if (!handle_) {
        return;
    }
    if (!form_) {
        form_ = curl_mime_init(handle_);
        if (!form_) {
            return;
        }
    }
    curl_mimepart* part = curl_mime_addpart(form_);
    if (!part) {
        return;
    }
    curl_mime_name(part, std::string(name).c_str());
    if (kind == FormPartKind::File) {
        // Names the part's file by its base name; the contents are read during the transfer.
        // A file that cannot be read makes that Perform fail.
        curl_mime_filedata(part, std::string(value).c_str());
    } else {
        curl_mime_data(part, value.data(), value.size());
    }
}

void HttpClient::SetProxy(std::u16string_view proxy) {
    if (proxy.empty() || !handle_ || HasUnpairedSurrogate(proxy)) {
        return;
    }
    // A proxy longer than 1022 bytes of UTF-8 is left out rather than cut: a cut or mangled
    // proxy name would only send the requests somewhere wrong.
    std::string utf8 = Utf16ToUtf8(proxy);
    if (utf8.size() > kMaxProxyBytes) {
        return;
    }
    proxy_ = std::move(utf8);
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy_.c_str());
}

void HttpClient::SetUrl(std::u16string_view url) {
    SetUrl(std::string_view(Utf16ToUtf8(url)));
}

void HttpClient::SetUrl(std::string_view urlBytes) {
    url_.assign(urlBytes.data(), urlBytes.size());
    if (handle_) {
        curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    }
}

void HttpClient::SetProgressHandler(ProgressFunction function, void* userData) {
    progress_ = function;
    progressData_ = userData;
    if (!handle_) {
        return;
    }
    if (function) {
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &HttpClient::ProgressTrampoline);
        curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    }
}

void HttpClient::SetResponseSink(ResponseSink* sink) {
    sink_ = sink;
}

void HttpClient::SetResponseLimit(size_t bytes) {
    limit_ = std::min(bytes, kMaxResponseBytes);
}

int HttpClient::Perform() {
    if (!handle_) {
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    if (!fields_.empty()) {
        // libcurl keeps a pointer to the body, not a copy: postBody_ stays untouched until the
        // next Perform. The length is given, so nothing depends on a terminating NUL.
        postBody_ = Utf16ToUtf8(fields_);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(postBody_.size()));
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, postBody_.data());
    } else if (form_) {
        curl_easy_setopt(handle_, CURLOPT_MIMEPOST, form_);
    } else {
        // A client that posted before must not post again.
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }

    // A body announced longer than the limit is refused before any of it is read.
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(sink_ ? 0 : limit_));

    ResetResponse();
    writeFailed_ = false;
    tooLarge_ = false;
    responseCode_ = 0;
    const CURLcode result = curl_easy_perform(handle_);
    if (result == CURLE_FILESIZE_EXCEEDED) {
        tooLarge_ = true;
    }
    long code = 0;
    if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
        responseCode_ = code;
    }

    if (form_) {
        curl_easy_setopt(handle_, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        curl_mime_free(form_);
        form_ = nullptr;
    }
    return static_cast<int>(result);
}

void HttpClient::ResetResponse() {
    std::free(response_.data);
    response_.data = nullptr;
    response_.size = 0;
    capacity_ = 0;
}

size_t HttpClient::AppendHandler(char* data, size_t size, size_t count, void* user) {
    auto* client = static_cast<HttpClient*>(user);
    const size_t n = size * count;
    if (client->sink_) {
        if (client->sink_->Write(data, n)) {
            return n;
        }
        client->writeFailed_ = true;
        return n == 0 ? 1 : 0;  // any count other than n aborts the transfer
    }
    if (n == 0) {
        return 0;
    }

    Response& response = client->response_;
    const size_t used = static_cast<size_t>(response.size);
    const size_t limit = client->limit_ ? client->limit_ : kMaxResponseBytes;
    if (n > limit - used) {
        client->writeFailed_ = true;
        client->tooLarge_ = true;
        return 0;
    }
    const size_t needed = used + n + 1;
    if (needed > client->capacity_) {
        // Doubling keeps a large body linear in its size; the byte count stays exact.
        size_t capacity = std::max({needed, kFirstResponseCapacity, client->capacity_ * 2});
        capacity = std::min(capacity, limit + 1);
        char* grown = static_cast<char*>(std::realloc(response.data, capacity));
        if (!grown) {
            client->writeFailed_ = true;
            return 0;  // the old buffer stays as it was
        }
        response.data = grown;
        client->capacity_ = capacity;
    }
    std::memcpy(response.data + used, data, n);
    response.size = static_cast<int32_t>(used + n);
    response.data[response.size] = 0;
    return n;
}

int HttpClient::ProgressTrampoline(void* user, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                                   int64_t ulNow) {
    auto* client = static_cast<HttpClient*>(user);
    if (!client->progress_) {
        return 0;
    }
    return client->progress_(client->progressData_, static_cast<double>(dlTotal),
                             static_cast<double>(dlNow), static_cast<double>(ulTotal),
                             static_cast<double>(ulNow));
}

}  // namespace kivra
