#include "card/CardFiles.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {

namespace {

constexpr size_t kDigestBlock = 1024 * 1024;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// read() that retries on EINTR; -1 on error, 0 at the end.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::string ToSlashes(std::string_view path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool IsBelow(const std::string& resolved, const std::string& root) {
    if (root == "/") {
        return !resolved.empty() && resolved.front() == '/';
    }
    return resolved == root ||
           (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
            resolved[root.size()] == '/');
}

// Every existing prefix of `path` must resolve inside the current directory. A link that
// cannot be resolved (dangling, or a loop) is refused: where it would lead is not known.
bool StaysInsideCard(const std::string& path) {
    const std::string root = RealPath(".");
    if (root.empty()) {
        return false;
    }
    size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        struct stat info;
        if (lstat(prefix.c_str(), &info) != 0) {
            // Nothing exists from here on (or a file is in the way, which later steps report).
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            const std::string resolved = RealPath(prefix);
            if (resolved.empty() || !IsBelow(resolved, root)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ComputeFileDigest(const std::string& path, uint8_t digest[16]) {
    return ComputeFileDigest(path, digest, nullptr, nullptr);
}

bool ComputeFileDigest(const std::string& path, uint8_t digest[16], struct stat* opened,
                       const std::atomic<bool>* cancel) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || (opened && fstat(file.get(), opened) != 0)) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return false;
    }
    std::vector<char> block(kDigestBlock);
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        const ssize_t got = ReadSome(file.get(), block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) {
            return false;
        }
    }
    unsigned int length = 0;
    unsigned char result[EVP_MAX_MD_SIZE];
    if (EVP_DigestFinal_ex(context.get(), result, &length) != 1 || length != 16) {
        return false;
    }
    std::copy(result, result + 16, digest);
    return true;
}

bool ResolveCardPath(std::string_view listPath, std::string& fsPath) {
    if (listPath.empty() || listPath.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string path = ToSlashes(listPath);
    if (path.front() == '/') {
        return false;
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return false;
    }
    // Repeated separators inside the path name one folder, as the tool's own platform reads
    // them (Data\\x.dat is Data\x.dat); a path ending in a separator names no file.
    std::string collapsed;
    collapsed.reserve(path.size());
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string_view component =
            std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
        if (component == ".." || (component.empty() && end == std::string::npos)) {
            return false;
        }
        if (!component.empty()) {
            if (!collapsed.empty()) {
                collapsed += '/';
            }
            collapsed += component;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (!StaysInsideCard(collapsed)) {
        return false;
    }
    fsPath = std::move(collapsed);
    return true;
}

bool MakeParentDirectories(std::string_view path) {
    const std::string slashed = ToSlashes(path);
    for (size_t end = slashed.find('/'); end != std::string::npos;
         end = slashed.find('/', end + 1)) {
        if (end == 0) {
            continue;  // the root of an absolute path
        }
        const std::string prefix = slashed.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) == 0) {
            continue;
        }
        struct stat info;
        if (errno != EEXIST || stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return false;
        }
    }
    return true;
}

bool SyncCard() {
#ifdef __linux__
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
#else
    sync();
    return true;
#endif
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return false;
    }
    std::string result;
    struct stat info;
    if (fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        result.reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ReadSome(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        result.append(buffer, static_cast<size_t>(got));
    }
    contents = std::move(result);
    return true;
}

}  // namespace kivra
