// A minimal update server for the benchmarks: every regular file below --data is in the list
// (revision "1", judged by digest); get.php streams "BF" and the file from disk.
//
//   bench_server --data DIR [--port N]    prints "listening on http://127.0.0.1:PORT/"
#include <httplib.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One served file. fsPath is where it is read from disk, listPath is what the list carries and is
// sorted by, and size is written into the list and sets get.php's body length.
struct Entry {
    std::string fsPath;
    std::string listPath;  // backslashes
    uint64_t size;
};

// Reads in 1 MiB blocks; the last, partial read still counts through gcount. The first 16 bytes of
// the digest, the full MD5 length, are returned as raw bytes.
std::string Md5OfFile(const std::string& path) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

// Reply layout: 'L', a zero byte, then the entry count as two big-endian bytes, so a count above
// 65535 keeps only its low 16 bits. A 284-byte record follows for each entry.
std::string BuildList(const std::vector<Entry>& entries) {
    std::string reply = "L";
    reply += '\0';
    reply += static_cast<char>(entries.size() >> 8);
    reply += static_cast<char>(entries.size() & 0xFF);
    for (const Entry& entry : entries) {
        // Record layout: the path at 0, at most 247 bytes, so byte 247 stays zero; the size
        // big-endian at 248..251 (0x01020304 gives 01 02 03 04); revision '1' at 252; the digest
        // at 268..283. Every other byte is zero.
        std::string record(284, '\0');
        std::memcpy(record.data(), entry.listPath.data(),
                    std::min<size_t>(entry.listPath.size(), 247));
        for (int i = 0; i < 4; ++i) {
            record[248 + i] = static_cast<char>(entry.size >> (24 - 8 * i));
        }
        record[252] = '1';
        std::memcpy(record.data() + 268, Md5OfFile(entry.fsPath).data(), 16);
        reply += record;
    }
    return reply;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    int port = 0;
    // Flags are read in pairs. An unknown flag skips its value, and a last flag with no value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0) {
            data = argv[i + 1];
        } else if (std::strcmp(argv[i], "--port") == 0) {
            port = std::atoi(argv[i + 1]);
        }
    }
    if (data.empty() || !fs::is_directory(data)) {
        std::fprintf(stderr, "usage: bench_server --data DIR [--port N]\n");
        return 2;
    }
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(data)) {
        if (item.is_regular_file()) {
            std::string relative = fs::relative(item.path(), data).string();
            // The list uses backslash separators, so sub/a.txt is listed as sub\a.txt.
            std::replace(relative.begin(), relative.end(), '/', '\\');
            entries.push_back({item.path().string(), relative, item.file_size()});
        }
    }
    // Sorting by list path fixes each file's index, and get.php's f parameter selects by that
    // index.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.listPath < b.listPath; });
    const std::string list = BuildList(entries);

    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);  // headers and body go in separate writes
    // Every update.php request gets the same prebuilt list and a session cookie; the request body
    // is not read.
    server.Post("/script/update.php", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=bench; Path=/");
        res.set_content(list, "application/octet-stream");
    });
    server.Post("/script/get.php", [&](const httplib::Request& req, httplib::Response& res) {
        // An f outside 0..count-1, such as -1, gets the plain reply OK instead of a file.
        const long index = std::atol(req.get_param_value("f").c_str());
        if (index < 0 || index >= static_cast<long>(entries.size())) {
            res.set_content("OK", "text/plain");
            return;
        }
        const Entry& entry = entries[static_cast<size_t>(index)];
        // The length is the file size plus the two-byte marker. The provider receives offsets into
        // that whole body, not into the file.
        res.set_content_provider(
            entry.size + 2, "application/octet-stream",
            [path = entry.fsPath](size_t offset, size_t length, httplib::DataSink& sink) {
                // Offsets 0 and 1 fall inside "BF", and the rest of the marker is written: offset
                // 1 sends just "F".
                if (offset < 2) {
                    return sink.write("BF" + offset, 2 - offset);
                }
                // The file is reopened for each chunk and read with pread at offset - 2, at most 1
                // MiB per call. A read that returns zero bytes or an error makes the provider
                // return false.
                const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    return false;
                }
                std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
                const ssize_t got = pread(fd, buffer.data(), buffer.size(), offset - 2);
                close(fd);
                return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
            });
    });
    for (const char* path : {"/script/logsetdir.php", "/script/logupload.php"}) {
        server.Post(path, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("OK", "text/plain");
        });
    }
    // With --port, exactly that port is bound, and -1 results if the bind fails. Otherwise the
    // library picks a free port, and that number is the one printed.
    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d/\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
