/*
 * Validates and applies the server's settings: one static table maps each setting name to a setter
 * that checks the text value and writes it into ServerOptions, returning an empty string on
 * success or a phrase naming what is expected. ApplySetting looks up a key and turns that phrase
 * into "KEY must be ...", ApplyConfig splits a server.conf text into `key = value` lines and feeds
 * each through ApplySetting while collecting problems with their line numbers, and ConfigKeys and
 * ConfigKeysHelp give the command line the same names. File values and flags therefore pass
 * identical checks.
 */
#include "server/ServerConfig.h"

#include <charconv>
#include <functional>
#include <map>
#include <set>

namespace kivra::server {

namespace {

using Setter = std::function<std::string(std::string_view, ServerOptions*)>;

// Leading spaces and tabs go, and at the end also '\r', so "  port = 80\r" becomes "port = 80" and
// CRLF files parse like LF ones.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text must be the number: "8470" passes, "80x" and " 80" fail, "+80" fails since
// from_chars takes no plus sign, and values beyond int64_t fail with out-of-range instead of
// wrapping.
std::optional<int64_t> Number(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

// The refusal names the range, e.g. "port must be a whole number from 0 to 65535".
Setter Integer(int64_t min, int64_t max, std::function<void(ServerOptions*, int64_t)> set) {
    return [=](std::string_view value, ServerOptions* options) -> std::string {
        const auto number = Number(value, min, max);
        if (!number) {
            return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        }
        set(options, *number);
        return {};
    };
}

// Takes whole seconds from 1 to 3600 and stores them in the chosen ConnectionLimits field as
// milliseconds: 10 becomes 10000 ms.
Setter Seconds(std::chrono::milliseconds ConnectionLimits::*field) {
    return Integer(1, 3600, [field](ServerOptions* o, int64_t v) {
        o->limits.*field = std::chrono::seconds(v);
    });
}

// Refuses any byte below 0x20, including a tab inside the value (edge tabs were already trimmed);
// an empty value is allowed only when `mayBeEmpty`, which lets tls-cert or log-file be cleared.
Setter Text(bool mayBeEmpty, std::function<void(ServerOptions*, std::string)> set) {
    return [=](std::string_view value, ServerOptions* options) -> std::string {
        if (!mayBeEmpty && value.empty()) {
            return "a value";
        }
        for (char c : value) {
            if (static_cast<unsigned char>(c) < 0x20) {
                return "text without control characters";
            }
        }
        set(options, std::string(value));
        return {};
    };
}

std::string PublicUrl(std::string_view value, ServerOptions* options) {
    const bool https = value.rfind("https://", 0) == 0;
    if (!https && value.rfind("http://", 0) != 0) {
        return "an address starting with http:// or https://";
    }
    const std::string_view rest = value.substr(https ? 8 : 7);
    if (rest.empty() || rest.front() == '/') {
        return "an address with a host";
    }
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '?' || c == '#') {
            return "an address without spaces, a query or a fragment";
        }
    }
    options->publicUrl = std::string(value);
    if (options->publicUrl.back() != '/') {
        options->publicUrl.push_back('/');
    }
    return {};
}

// Built once on first use; std::less<> lets find and count take a string_view without building a
// std::string. The byte settings shift by units: upload-max-mib 64 gives 67108864 bytes,
// form-max-kib 64 gives 65536.
const std::map<std::string, Setter, std::less<>>& Settings() {
    static const std::map<std::string, Setter, std::less<>> settings = {
        {"bind", Text(false, [](ServerOptions* o, std::string v) { o->bind = std::move(v); })},
        {"port", Integer(0, 65535, [](ServerOptions* o, int64_t v) { o->port = int(v); })},
        {"public-url", PublicUrl},
        {"tls-cert",
         Text(true, [](ServerOptions* o, std::string v) { o->tlsCertificate = std::move(v); })},
        {"tls-key", Text(true, [](ServerOptions* o, std::string v) { o->tlsKey = std::move(v); })},
        {"threads", Integer(1, 4096, [](ServerOptions* o, int64_t v) { o->threads = size_t(v); })},
        {"backlog", Integer(1, 65535, [](ServerOptions* o, int64_t v) { o->backlog = int(v); })},
        {"header-timeout", Seconds(&ConnectionLimits::headerTimeout)},
        {"body-timeout", Seconds(&ConnectionLimits::bodyTimeout)},
        {"silence-timeout", Seconds(&ConnectionLimits::silenceTimeout)},
        {"keep-alive-timeout", Seconds(&ConnectionLimits::keepAliveTimeout)},
        {"upload-max-mib",
         Integer(1, 4096, [](ServerOptions* o, int64_t v) { o->payloadMax = size_t(v) << 20; })},
        {"form-max-kib",
         Integer(64, 16384, [](ServerOptions* o, int64_t v) { o->formMax = size_t(v) << 10; })},
        {"login-failures-per-address",
         Integer(0, 1000000,
                 [](ServerOptions* o, int64_t v) { o->login.failuresPerAddress = int(v); })},
        {"login-failures-per-serial",
         Integer(0, 1000000,
                 [](ServerOptions* o, int64_t v) { o->login.failuresPerSerial = int(v); })},
        {"login-window",
         Integer(1, 86400,
                 [](ServerOptions* o, int64_t v) { o->login.window = std::chrono::seconds(v); })},
        {"login-concurrency",
         Integer(0, 256,
                 [](ServerOptions* o, int64_t v) { o->login.concurrentChecks = size_t(v); })},
        {"database-timeout-ms",
         Integer(0, 600000, [](ServerOptions* o, int64_t v) { o->databaseBusyMs = int(v); })},
        {"history-days",
         Integer(0, 365000, [](ServerOptions* o, int64_t v) { o->historyRetentionDays = v; })},
        {"log-file",
         Text(true, [](ServerOptions* o, std::string v) { o->logFile = std::move(v); })},
        {"trusted-proxy",
         Text(true, [](ServerOptions* o, std::string v) { o->trustedProxy = std::move(v); })},
    };
    return settings;
}

}  // namespace

// An unknown key gets its own message; otherwise the setter's phrase follows "KEY must be ".
std::string ApplySetting(std::string_view key, std::string_view value, ServerOptions* options) {
    const auto found = Settings().find(key);
    if (found == Settings().end()) {
        return "unknown setting \"" + std::string(key) + "\"";
    }
    const std::string problem = found->second(value, options);
    return problem.empty() ? problem : std::string(key) + " must be " + problem;
}

// Keeps going after a problem so all are reported at once; settings on good lines are applied even
// when other lines fail.
std::vector<ConfigProblem> ApplyConfig(std::string_view text, ServerOptions* options) {
    std::vector<ConfigProblem> problems;
    std::set<std::string, std::less<>> seen;
    int number = 0;
    while (!text.empty()) {
        // Counts every line from 1, blanks and comments included, so numbers match what an editor
        // shows.
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = Trim(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problems.push_back({number, "expected key = value"});
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // The first occurrence of a known key is applied and later ones are reported and skipped;
        // a repeated unknown key is reported as unknown each time instead.
        if (!seen.insert(std::string(key)).second && Settings().count(key)) {
            problems.push_back({number, std::string(key) + " is set twice"});
            continue;
        }
        if (std::string problem = ApplySetting(key, value, options); !problem.empty()) {
            problems.push_back({number, std::move(problem)});
        }
    }
    if (options->tlsCertificate.empty() != options->tlsKey.empty()) {
        problems.push_back({0, "tls-cert and tls-key go together"});
    }
    return problems;
}

// Pointers into the static table's keys, in the map's sorted order and valid for the whole
// program.
std::vector<const char*> ConfigKeys() {
    std::vector<const char*> keys;
    for (const auto& entry : Settings()) {
        keys.push_back(entry.first.c_str());
    }
    return keys;
}

// The defaults listed are literal text, not read from ServerOptions, so they must be kept in step
// with it by hand.
const char* ConfigKeysHelp() {
    return "\nsettings (DATA/server.conf as `key = value`, or --KEY VALUE, which wins):\n"
           "  bind 127.0.0.1             address to listen on\n"
           "  port 8470                  port (0: a free one)\n"
           "  public-url URL             scheme, host and path the replies' addresses use\n"
           "                             (default: the request's Host)\n"
           "  tls-cert FILE, tls-key FILE  serve HTTPS with this certificate and key\n"
           "  threads 64                 connections served at once\n"
           "  backlog 1024               connections the system queues before that\n"
           "  header-timeout 10          seconds for a request's headers\n"
           "  body-timeout 120           seconds for its body\n"
           "  silence-timeout 10         longest pause while reading or writing\n"
           "  keep-alive-timeout 5       idle seconds between requests\n"
           "  upload-max-mib 64          largest log upload\n"
           "  form-max-kib 64            largest other request body\n"
           "  login-failures-per-address 20, login-failures-per-serial 10\n"
           "                             failed logins before further ones are refused\n"
           "  login-window 300           seconds those failures are counted over\n"
           "  login-concurrency 0        password checks at once (0: cores less one)\n"
           "  database-timeout-ms 5000   wait for another writer of the state\n"
           "  history-days 365           update history kept (0: for ever)\n"
           "  log-file FILE              request log (default standard error; SIGHUP reopens)\n"
           "  trusted-proxy ADDRESS      a reverse proxy whose X-Forwarded-For is believed\n";
}

}  // namespace kivra::server
