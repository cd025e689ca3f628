/*
 * Serves the card utility's scripts. update.php checks the serial and password and stores the
 * notify flag. It answers with a registration state, a client update link or the encoded file
 * list, and opens a session whose cookie the other scripts require. The session keeps the listed
 * paths in their order: get.php fetches by index into that list and records the update history
 * with index -1. register.php, logsetdir.php and logupload.php act on the session's serial.
 * manual.php checks the password the same way and points to a manual that ServeManual streams, as
 * ServeClient streams the client release; failed logins go through the shared throttle.
 */
#include "server/ScriptHandlers.h"

#include "server/ClientAddress.h"
#include "server/ConnectionStream.h"
#include "server/FileListReply.h"
#include "server/InputChecks.h"
#include "server/LogText.h"
#include "server/RandomToken.h"
#include "server/RegistrationForm.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

// Name of the cookie that carries the 64-character token from MakeRandomToken.
constexpr const char kSessionCookie[] = "session";
// Upper bound for one disk read while streaming, whatever length the library asks for.
constexpr size_t kStreamChunk = 64 * 1024;

// Plain-text reply with the given status, used for every error and every short answer.
void Reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX in upper case. For example,
// "a b.pdf" becomes "a%20b.pdf".
std::string PercentEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0x0F]);
        }
    }
    return out;
}

// Non-negative decimal of 1 to 9 digits, so the value stays below one billion. "-1" is accepted
// only when allowMinusOne is set. For example, "12" gives 12, while "1234567890" and "12x" give
// nullopt.
std::optional<int64_t> ParseDecimal(std::string_view text, bool allowMinusOne) {
    if (allowMinusOne && text == "-1") {
        return -1;
    }
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Splits each Cookie header on ';' and trims leading spaces from each pair. The first pair with
// exactly this name wins, searching the headers in order, and its value is returned as written.
std::optional<std::string> CookieValue(const httplib::Request& req, std::string_view name) {
    const size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos) {
                end = header.size();
            }
            std::string_view pair(header.data() + start, end - start);
            while (!pair.empty() && pair.front() == ' ') {
                pair.remove_prefix(1);
            }
            const size_t equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
                return std::string(pair.substr(equals + 1));
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

// symlink_status does not follow links, so a link to a regular file gives false.
bool IsRegularNotLink(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    return !ec && fs::is_regular_file(status);
}

// Sends `prefix` and then the file, read from disk in chunks while the reply goes out. The length
// is fixed when the reply starts; a file that shrinks meanwhile aborts the connection rather than
// sending a short body.
bool StreamFile(httplib::Response& res, const fs::path& file, std::string prefix,
                const char* contentType, std::function<void(bool)> done = nullptr) {
    // The stream is shared so that the copyable provider can keep it open after StreamFile
    // returns.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    if (!*in || ec) {
        return false;
    }
    // Example: prefix "BF" and a 1000-byte file give a content length of 1002.
    const size_t total = prefix.size() + static_cast<size_t>(size);
    res.set_content_provider(
        total, contentType,
        [in, prefix = std::move(prefix)](size_t offset, size_t length, httplib::DataSink& sink) {
            // Only the rest of the prefix is written on this call. The library then calls again
            // with the offset moved past it.
            if (offset < prefix.size()) {
                return sink.write(prefix.data() + offset, prefix.size() - offset);
            }
            const size_t chunk = std::min(length, kStreamChunk);
            std::vector<char> buffer(chunk);
            // Clears the end-of-file or fail state left by an earlier read so that seekg works
            // again.
            in->clear();
            // The file position is the reply offset minus the prefix; offset 2 after "BF" is file
            // byte 0.
            in->seekg(static_cast<std::streamoff>(offset - prefix.size()));
            in->read(buffer.data(), static_cast<std::streamsize>(chunk));
            // A short read, for instance because the file shrank, returns false and aborts the
            // connection.
            if (in->gcount() != static_cast<std::streamsize>(chunk)) {
                return false;
            }
            return sink.write(buffer.data(), chunk);
        },
        [done = std::move(done)](bool success) {
            if (done) {
                done(success);
            }
        });
    return true;
}

}  // namespace

// The repository lister shares the layout, state and log. The upload store works in the layout's
// uploads folder, and the throttle takes the configured login limits.
ScriptHandlers::ScriptHandlers(const DataLayout& layout, StateStore& state, LogFunction log,
                               const LoginLimits& loginLimits)
    : layout_(layout),
      state_(state),
      log_(std::move(log)),
      repository_(layout_, state_, log_),
      uploads_(layout_.uploads(), state_),
      throttle_(loginLimits) {}

// Returns the text of the upload store's own recovery pass.
std::string ScriptHandlers::RecoverUploads() {
    return uploads_.Recover();
}

// The four scripts that act on a session cookie. update.php and manual.php check a serial and
// password instead.
bool ScriptHandlers::NeedsSession(const std::string& path) {
    return path == "/script/get.php" || path == "/script/register.php" ||
           path == "/script/logsetdir.php" || path == "/script/logupload.php";
}

bool ScriptHandlers::HasSession(const httplib::Request& req) {
    return SessionOf(req).has_value();
}

// Notes the serial on the current connection before anything else. It then refuses early while the
// throttle gives a wait for this address or serial. Otherwise it checks the password while holding
// a throttle slot. An empty serial or password fails without consulting the state, and every
// failure is recorded against the address and serial.
std::optional<UserState> ScriptHandlers::Login(const httplib::Request& req,
                                               const std::string& serial,
                                               const std::string& password,
                                               std::optional<int>* retryAfter) {
    if (CurrentConnection()) {
        CurrentConnection()->SetSerial(serial);
    }
    const std::string address = ClientAddress(req, trustedProxy_);
    *retryAfter = throttle_.RetryAfter(address, serial);
    if (*retryAfter) {
        return std::nullopt;
    }
    std::optional<UserState> state;
    {
        LoginThrottle::Slot slot(throttle_);
        state = serial.empty() || password.empty() ? std::nullopt
                                                   : state_.CheckPassword(serial, password);
    }
    if (!state) {
        throttle_.RecordFailure(address, serial);
    }
    return state;
}

// Only a 64-character cookie is looked up, and the lookup goes by its digest. A found session also
// tags the connection with its serial.
std::optional<Session> ScriptHandlers::SessionOf(const httplib::Request& req) {
    const auto token = CookieValue(req, kSessionCookie);
    if (!token || token->size() != 64) {
        return std::nullopt;
    }
    auto session = state_.FindSession(TokenDigest(*token));
    if (session && CurrentConnection()) {
        CurrentConnection()->SetSerial(session->serial);
    }
    return session;
}

std::string ScriptHandlers::BaseOf(const httplib::Request& req) const {
    if (!publicUrl_.empty()) {
        return publicUrl_;
    }
    return std::string(tls_ ? "https://" : "http://") + HostOf(req) + "/";
}

// A Host header that fails IsValidHostHeader is replaced by the configured fallback host.
std::string ScriptHandlers::HostOf(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    return IsValidHostHeader(host) ? host : fallbackHost_;
}

void ScriptHandlers::Update(const httplib::Request& req, httplib::Response& res) {
    const std::string serial = req.get_param_value("serial");
    const std::string password = req.get_param_value("pwd");
    std::optional<int> retryAfter;
    const auto state = Login(req, serial, password, &retryAfter);
    // The throttle answers 429 with Retry-After in seconds, before the password is even checked.
    if (retryAfter) {
        log_("update.php: too many failed logins for serial \"" + LogSafe(serial) + "\" or " +
             LogSafe(ClientAddress(req, trustedProxy_)));
        res.set_header("Retry-After", std::to_string(*retryAfter));
        Reply(
            res, 429,
            "E: too many failed logins; try again in " + std::to_string(*retryAfter) + " seconds");
        return;
    }
    // A wrong serial or password still gets status 200, with an "I:" message.
    if (!state) {
        log_("update.php: refused serial \"" + LogSafe(serial) + "\"");
        Reply(res, 200, "I: incorrect serial number or password");
        return;
    }
    // notify is true only for the exact value "1". It is stored for every accepted login, whatever
    // the registration state.
    if (!state_.SetNotify(serial, req.get_param_value("notify") == "1")) {
        log_("update.php: cannot store the notify setting of " + LogSafe(serial));
        Reply(res, 500, "E: the server cannot store the request");
        return;
    }

    std::string reply;
    std::vector<std::string> listed;
    // Only a registered serial gets a client update or the file list; unregistered and pending
    // ones get a one-line state.
    if (*state == UserState::Unregistered) {
        reply = "U: registration required";
    } else if (*state == UserState::Pending) {
        reply = "P: registration not confirmed yet";
    } else {
        const auto release = state_.GetClientRelease();
        const auto clientVersion = ParseDecimal(req.get_param_value("clientversion"), false);
        // A client update is offered only when a release is set and a valid clientversion is
        // lower. A missing or malformed clientversion gets the file list.
        if (release && clientVersion && *clientVersion < release->version) {
            reply = "Client Update: " + BaseOf(req) + "client/" + PercentEncode(release->name);
        } else {
            std::vector<ListedFile> files;
            std::string error;
            if (!repository_.List(&files, &error) || !EncodeFileList(files, &reply, &error)) {
                log_("update.php: cannot serve the repository: " + error);
                Reply(res, 500, "E: the server cannot list its files");
                return;
            }
            // The empty list is still sent and a session still opened; only the log notes it.
            if (files.empty()) {
                log_("update.php: the repository is empty; the utility refuses an empty list");
            }
            // The session keeps the paths in list order, so get.php index n means the nth listed
            // file.
            for (auto& file : files) {
                listed.push_back(std::move(file.path));
            }
        }
    }

    // Every accepted login opens a session, including U and P replies whose session lists no
    // files.
    const auto token = MakeRandomToken();
    const auto sessionId =
        token ? state_.CreateSession(TokenDigest(*token), serial, listed) : std::nullopt;
    if (!sessionId) {
        log_("update.php: cannot create a session");
        Reply(res, 500, "E: the server cannot open a session");
        return;
    }
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + *token + "; Path=/; HttpOnly" +
                                     (tls_ ? "; Secure" : ""));
    res.status = 200;
    // Only a reply beginning with 'L' is sent as binary; the other replies here begin with U, P or
    // C.
    res.set_content(
        reply, reply.front() == 'L' ? "application/octet-stream" : "text/plain; charset=utf-8");
}

void ScriptHandlers::Get(const httplib::Request& req, httplib::Response& res) {
    const auto session = SessionOf(req);
    if (!session) {
        Reply(res, 403, "ERR no session");
        return;
    }
    // Example: with three listed files, "0" to "2" are served, "-1" ends the update and "3" is
    // refused.
    const auto index = ParseDecimal(req.get_param_value("f"), true);
    if (!index || (*index >= 0 && *index >= static_cast<int64_t>(session->files.size()))) {
        Reply(res, 400, "ERR bad index");
        return;
    }
    if (*index == -1) {
        // Index -1 writes the update history with the session's count of served files.
        if (!state_.RecordHistory(session->serial, session->id, session->served)) {
            log_("get.php: cannot record the update history of " + LogSafe(session->serial));
            Reply(res, 500, "ERR cannot record the update");
            return;
        }
        Reply(res, 200, "OK");
        return;
    }
    // The path comes from the session, never from the request, so only files listed at login can
    // be fetched.
    const std::string path(session->files[static_cast<size_t>(*index)]);
    const fs::path file = layout_.repository() / fs::path(path);
    // The count is taken once the file has gone out whole, and does not hold up the transfer.
    auto counted = [this, id = session->id, serial = session->serial](bool sent) {
        if (sent && !state_.CountServedFile(id)) {
            log_("get.php: cannot count a served file of " + LogSafe(serial));
        }
    };
    // A path that is now a link or no regular file fails the same way as an unreadable one, with
    // 404.
    if (!IsRegularNotLink(file) ||
        !StreamFile(res, file, "BF", "application/octet-stream", counted)) {
        log_("get.php: cannot read " + LogSafe(path));
        Reply(res, 404, "ERR file missing");
        return;
    }
    // The body comes from the content provider; only the status is set here.
    res.status = 200;
}

// Reads the whole body through the content reader, parses it as a URL-encoded form and stores the
// decoded details under the session's serial. On success it logs the serial as pending.
void ScriptHandlers::Register(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& content) {
    const auto session = SessionOf(req);
    if (!session) {
        Reply(res, 403, "ERR no session");
        return;
    }
    // Read here rather than by the library, whose form decoder stops at 8 KiB: nine fields of
    // up to 1000 bytes in hexadecimal are longer than that. The connection caps the body.
    std::string body;
    content([&body](const char* data, size_t length) {
        body.append(data, length);
        return true;
    });
    httplib::Params fields;
    // Any other content type leaves fields empty. DecodeRegistration then answers "field name
    // missing or repeated".
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::detail::parse_query_text(body, fields);
    }
    std::string error;
    const auto details = DecodeRegistration(fields, &error);
    if (!details) {
        Reply(res, 400, "ERR " + error);
        return;
    }
    if (!state_.StoreContact(session->serial, *details)) {
        Reply(res, 500, "ERR cannot store the details");
        return;
    }
    log_("register.php: " + LogSafe(session->serial) + " is now pending");
    Reply(res, 200, " Done");
}

// Picks the lowest name among ".pdf" files that are plain names and regular files, not links.
// ".PDF" and a bare ".pdf" do not match. An unreadable folder gives nullopt. For example, "a.pdf"
// and "b.pdf" give "a.pdf".
std::optional<std::string> ScriptHandlers::ManualName() const {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(layout_.manualDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0 &&
            IsPlainFileName(name) && IsRegularNotLink(entry.path())) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    return *std::min_element(names.begin(), names.end());
}

// Any accepted serial gets the manual, whether it is registered, pending or unregistered.
void ScriptHandlers::Manual(const httplib::Request& req, httplib::Response& res) {
    const std::string serial = req.get_param_value("serial");
    const std::string password = req.get_param_value("pwd");
    std::optional<int> retryAfter;
    const bool known = Login(req, serial, password, &retryAfter).has_value();
    if (retryAfter) {
        log_("manual.php: too many failed logins for serial \"" + LogSafe(serial) + "\" or " +
             LogSafe(ClientAddress(req, trustedProxy_)));
        res.set_header("Retry-After", std::to_string(*retryAfter));
        Reply(
            res, 429,
            "ERR too many failed logins; try again in " + std::to_string(*retryAfter) + " seconds");
        return;
    }
    if (!known) {
        log_("manual.php: refused serial \"" + LogSafe(serial) + "\"");
        Reply(res, 403, "ERR incorrect serial number or password");
        return;
    }
    const auto name = ManualName();
    if (!name) {
        Reply(res, 404, "ERR no manual available");
        return;
    }
    // The link points to /manual/, which ServeManual answers only for this same name.
    Reply(res, 200, "PDF AT: " + BaseOf(req) + "manual/" + PercentEncode(*name));
}

void ScriptHandlers::LogSetDir(const httplib::Request& req, httplib::Response& res) {
    const auto session = SessionOf(req);
    if (!session) {
        Reply(res, 403, "ERR no session");
        return;
    }
    const std::string dir = req.get_param_value("dir");
    // Exactly one dir parameter is accepted, and IsSafeRelativeDir must pass.
    if (req.get_param_value_count("dir") != 1 || !IsSafeRelativeDir(dir)) {
        log_("logsetdir.php: refused folder \"" + LogSafe(dir) + "\"");
        Reply(res, 400, "ERR bad folder");
        return;
    }
    if (!state_.SetSessionLogDir(session->id, dir)) {
        log_("logsetdir.php: cannot store the folder of " + LogSafe(session->serial));
        Reply(res, 500, "ERR cannot store the folder");
        return;
    }
    Reply(res, 200, "OK");
}

// Expects a multipart body with exactly one "file" part and one "name" part. The name part's
// content, not the upload's own file name, names the stored file, but both must be plain names.
// The file is stored under the session's serial, id and log folder.
void ScriptHandlers::LogUpload(const httplib::Request& req, httplib::Response& res) {
    const auto session = SessionOf(req);
    if (!session) {
        Reply(res, 403, "ERR no session");
        return;
    }
    if (!req.is_multipart_form_data() || req.files.count("file") != 1 ||
        req.files.count("name") != 1) {
        Reply(res, 400, "ERR expected the parts file and name");
        return;
    }
    const auto file = req.get_file_value("file");
    const auto name = req.get_file_value("name").content;
    if (!IsPlainFileName(name) || !IsPlainFileName(file.filename)) {
        log_("logupload.php: refused name \"" + LogSafe(name) + "\"");
        Reply(res, 400, "ERR bad file name");
        return;
    }
    std::string error;
    const auto stored =
        uploads_.Store(session->serial, session->id, session->logDir, name, file.content, &error);
    if (!stored) {
        // Not kept: an error status, so the tool keeps its file and tries again another time.
        log_("logupload.php: " + LogSafe(error));
        Reply(res, 500, "ERR the server cannot keep the file");
        return;
    }
    Reply(res, 200, "OK");
}

// The name captured by the route is served only if it equals the current client release's name and
// is a regular file, not a link.
void ScriptHandlers::ServeClient(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    const auto release = state_.GetClientRelease();
    if (!release || name != release->name || !IsPlainFileName(name) ||
        !IsRegularNotLink(layout_.clientDir() / name) ||
        !StreamFile(res, layout_.clientDir() / name, "", "application/octet-stream")) {
        Reply(res, 404, "ERR not found");
        return;
    }
    res.status = 200;
}

// Only the manual that ManualName picks right now is served. ManualName has already required a
// regular file that is not a link.
void ScriptHandlers::ServeManual(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    const auto current = ManualName();
    if (!current || name != *current ||
        !StreamFile(res, layout_.manualDir() / name, "", "application/pdf")) {
        Reply(res, 404, "ERR not found");
        return;
    }
    res.status = 200;
}

}  // namespace kivra::server
