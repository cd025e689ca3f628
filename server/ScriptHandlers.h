// What each script answers. Replies that the utility reads are judged by their body and are
// always at least two bytes long; refusals also carry an HTTP status of 400 or above.
#pragma once

#include "server/DataLayout.h"
#include "server/LoginThrottle.h"
#include "server/Repository.h"
#include "server/StateStore.h"
#include "server/UploadStore.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

namespace kivra::server {

class ScriptHandlers {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    ScriptHandlers(const DataLayout& layout, StateStore& state, LogFunction log,
                   const LoginLimits& loginLimits = {});

    // Undoes uploads a crash interrupted; a line for the log when there was something to undo.
    std::string RecoverUploads();
    // Scripts that need a session, checked before their body is read.
    static bool NeedsSession(const std::string& path);
    bool HasSession(const httplib::Request& req);

    // The host[:port] used in addresses when a request's Host header is missing or unusable.
    void SetFallbackHost(std::string host) { fallbackHost_ = std::move(host); }
    // "scheme://host[:port]/path/" for every address a reply gives, instead of the Host header.
    void SetPublicUrl(std::string url) { publicUrl_ = std::move(url); }
    // Served over TLS: the scheme of addresses from Host, and the session cookie only over TLS.
    void SetTls(bool tls) { tls_ = tls; }
    // The reverse proxy whose X-Forwarded-For names the client (for login limits).
    void SetTrustedProxy(std::string proxy) { trustedProxy_ = std::move(proxy); }

    void Update(const httplib::Request& req, httplib::Response& res);
    void Get(const httplib::Request& req, httplib::Response& res);
    void Register(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& content);
    void Manual(const httplib::Request& req, httplib::Response& res);
    void LogSetDir(const httplib::Request& req, httplib::Response& res);
    void LogUpload(const httplib::Request& req, httplib::Response& res);
    void ServeClient(const httplib::Request& req, httplib::Response& res);
    void ServeManual(const httplib::Request& req, httplib::Response& res);

  private:
    std::optional<Session> SessionOf(const httplib::Request& req);
    std::string HostOf(const httplib::Request& req) const;
    // Where the addresses in replies start: the public URL, or the scheme and Host.
    std::string BaseOf(const httplib::Request& req) const;
    // The user's state when serial and password match; nullopt otherwise, with `retryAfter` set
    // when the attempt was refused unchecked after too many failures.
    std::optional<UserState> Login(const httplib::Request& req, const std::string& serial,
                                   const std::string& password, std::optional<int>* retryAfter);
    // Finds the manual's file name in DATA/manual (the first PDF by name).
    std::optional<std::string> ManualName() const;

    DataLayout layout_;
    StateStore& state_;
    LogFunction log_;
    Repository repository_;
    UploadStore uploads_;
    LoginThrottle throttle_;
    std::string fallbackHost_;
    std::string publicUrl_;
    bool tls_ = false;
    std::string trustedProxy_;
};

}  // namespace kivra::server
