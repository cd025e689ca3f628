// Load on the reference server (not a test): N simulated tools run the whole protocol over
// kept-alive connections, optionally beside S slow connections that send one header byte every
// two seconds. Prints requests per second, latency percentiles, errors and how many uploads
// were acknowledged.
//
//   server_load PORT TOOLS ROUNDS SLOW SERIAL_PREFIX PASSWORD
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Results from every Tool thread, merged under the mutex once the thread's rounds are over.
// firstError keeps the first non-empty error text merged by any thread.
struct Totals {
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::vector<double> loginMs;  // update.php: a password check each
    size_t errors = 0;
    size_t uploadsAcknowledged = 0;
    std::string firstError;
};

int SlowConnection(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One simulated tool with its own kept-alive client. Each round logs in, fetches up to four files,
// sends the f=-1 request, sets a log directory and uploads two logs. Counts stay local and are
// merged into totals only at the end, so each thread takes the mutex once.
void Tool(int port, int index, int rounds, const std::string& serial, const std::string& password,
          Totals& totals) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    std::vector<double> latencies, logins;
    size_t errors = 0, acknowledged = 0;
    std::string firstError;
    // Times one request and records it. A transport failure, or a response that good rejects,
    // counts as an error. The response is returned only on success, so callers can test the
    // optional.
    auto timed = [&](const char* what, auto&& call, auto&& good) {
        const auto start = Clock::now();
        auto result = call();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        latencies.push_back(ms);
        // update.php times also go to logins, so the report can show them apart from the other
        // requests.
        if (std::string(what) == "update.php") {
            logins.push_back(ms);
        }
        if (!result || !good(*result)) {
            ++errors;
            if (firstError.empty()) {
                // Only the first error text is kept: the status and the first 60 body bytes, or
                // the library's error name when no response came.
                firstError =
                    std::string(what) + ": " +
                    (result ? std::to_string(result->status) + " " + result->body.substr(0, 60)
                            : httplib::to_string(result.error()));
            }
            return std::optional<httplib::Response>();
        }
        return std::optional<httplib::Response>(*result);
    };
    for (int round = 0; round < rounds; ++round) {
        httplib::Headers cookie;
        const auto list = timed(
            "update.php",
            [&] {
                return client.Post("/script/update.php",
                                   "serial=" + serial + "&pwd=" + password + "&clientversion=310",
                                   "application/x-www-form-urlencoded");
            },
            [](const httplib::Response& r) { return !r.body.empty() && r.body[0] == 'L'; });
        // Without a list the round has no cookie or file count, so the rest of it is skipped; the
        // failure is already counted.
        if (!list) {
            continue;
        }
        // The session cookie is the Set-Cookie value up to its first ';', so "session=bench;
        // Path=/" gives "session=bench".
        const std::string set = list->get_header_value("Set-Cookie");
        cookie = {{"Cookie", set.substr(0, set.find(';'))}};
        // The file count is read from body bytes 2 and 3, big-endian: 0x01 0x02 gives 258.
        const size_t files = static_cast<unsigned char>(list->body[2]) * 256u +
                             static_cast<unsigned char>(list->body[3]);
        // At most four get.php requests per round, for files 0 through 3, whatever the list holds.
        for (size_t f = 0; f < std::min<size_t>(files, 4); ++f) {
            timed(
                "get.php",
                [&] {
                    return client.Post("/script/get.php", cookie, "f=" + std::to_string(f),
                                       "application/x-www-form-urlencoded");
                },
                [](const httplib::Response& r) { return r.body.rfind("BF", 0) == 0; });
        }
        // f=-1 lies outside any list, and the plain OK reply is expected.
        timed(
            "get.php f=-1",
            [&] {
                return client.Post("/script/get.php", cookie, "f=-1",
                                   "application/x-www-form-urlencoded");
            },
            [](const httplib::Response& r) { return r.body == "OK"; });
        timed(
            "logsetdir.php",
            [&] {
                return client.Post("/script/logsetdir.php", cookie,
                                   "dir=run" + std::to_string(round),
                                   "application/x-www-form-urlencoded");
            },
            [](const httplib::Response& r) { return r.body == "OK"; });
        for (int u = 0; u < 2; ++u) {
            const std::string name = "log" + std::to_string(u) + ".txt";
            // Upload sizes differ by tool and by file: tool 2's second upload is 4096 + 194 + 1 =
            // 4291 bytes of 'b'.
            const std::string contents(4096 + 97 * index + u, static_cast<char>('a' + u));
            httplib::MultipartFormDataItems items = {{"file", contents, name, "text/plain"},
                                                     {"name", name, "", ""}};
            if (timed(
                    "logupload.php",
                    [&] { return client.Post("/script/logupload.php", cookie, items); },
                    [](const httplib::Response& r) { return r.status < 400 && r.body == "OK"; })) {
                ++acknowledged;
            }
        }
    }
    std::lock_guard lock(totals.mutex);
    totals.latenciesMs.insert(totals.latenciesMs.end(), latencies.begin(), latencies.end());
    totals.loginMs.insert(totals.loginMs.end(), logins.begin(), logins.end());
    totals.errors += errors;
    totals.uploadsAcknowledged += acknowledged;
    if (totals.firstError.empty()) {
        totals.firstError = firstError;
    }
}

}  // namespace

// Arguments are read with atoi, so a non-number becomes 0. Tool i logs in with SERIAL_PREFIX
// followed by i.
int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: server_load PORT TOOLS ROUNDS SLOW SERIAL_PREFIX PASSWORD\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int tools = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const int slow = std::atoi(argv[4]);
    const std::string prefix = argv[5], password = argv[6];

    std::atomic<bool> done{false};
    // Keeps SLOW connections sending one byte each about every two seconds until the tools finish.
    // A connection the server closes is replaced, and its request starts again from the first
    // byte.
    std::thread slowThread([&] {
        std::vector<int> fds(static_cast<size_t>(slow), -1);
        const std::string request = "POST /script/update.php HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        std::vector<size_t> sent(fds.size(), 0);
        while (!done) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0) {
                    fds[i] = SlowConnection(port);
                    sent[i] = 0;
                }
                // Once the request prefix is used up, its last byte, a space inside the X-Slow
                // header, is repeated, so the headers never end.
                const char byte = request[std::min(sent[i], request.size() - 1)];
                // MSG_NOSIGNAL makes a send on a socket the peer closed fail with an error instead
                // of raising SIGPIPE.
                if (fds[i] >= 0 && send(fds[i], &byte, 1, MSG_NOSIGNAL) != 1) {
                    close(fds[i]);  // closed by the server: come back with a new one
                    fds[i] = -1;
                }
                ++sent[i];
            }
            // The two-second wait is made of twenty 100 ms sleeps, so setting done stops the
            // thread within about 100 ms.
            for (int i = 0; i < 20 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    // Half a second lets the slow connections open before the timed load starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(slow ? 500 : 0));

    Totals totals;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < tools; ++i) {
        threads.emplace_back(Tool, port, i, rounds, prefix + std::to_string(i), password,
                             std::ref(totals));
    }
    for (auto& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // done is set only after the timing ends, so the slow connections stay open for the whole
    // measurement.
    done = true;
    slowThread.join();

    auto& l = totals.latenciesMs;
    std::sort(l.begin(), l.end());
    // Percentiles are taken by index into the sorted samples. With 200 samples, p99 is element
    // 198, and q times the size is clamped to the last element.
    auto at = [&](double q) {
        return l.empty() ? 0.0 : l[std::min(l.size() - 1, size_t(q * l.size()))];
    };
    std::printf("tools %d, rounds %d, slow connections %d: %zu requests in %.2f s = %.0f req/s\n",
                tools, rounds, slow, l.size(), seconds, l.size() / seconds);
    std::printf("latency p50 %.1f ms, p99 %.1f ms, max %.1f ms; errors %zu%s%s\n", at(0.50),
                at(0.99), l.empty() ? 0.0 : l.back(), totals.errors,
                totals.firstError.empty() ? "" : " (first: ",
                totals.firstError.empty() ? "" : (totals.firstError + ")").c_str());
    auto& g = totals.loginMs;
    std::sort(g.begin(), g.end());
    auto loginAt = [&](double q) {
        return g.empty() ? 0.0 : g[std::min(g.size() - 1, size_t(q * g.size()))];
    };
    std::vector<double> others;
    // Both vectors are sorted, so set_difference removes one matching value per login sample. What
    // remains are the other requests' times.
    std::set_difference(l.begin(), l.end(), g.begin(), g.end(), std::back_inserter(others));
    auto otherAt = [&](double q) {
        return others.empty() ? 0.0
                              : others[std::min(others.size() - 1, size_t(q * others.size()))];
    };
    std::printf(
        "  update checks (password): p50 %.1f ms, p99 %.1f ms; other requests: p50 %.1f ms, "
        "p99 %.1f ms, max %.1f ms\n",
        loginAt(0.5), loginAt(0.99), otherAt(0.5), otherAt(0.99),
        others.empty() ? 0.0 : others.back());
    std::printf("uploads acknowledged %zu\n", totals.uploadsAcknowledged);
    return 0;
}
