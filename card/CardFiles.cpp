#include "card/CardFiles.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Md5.h"

namespace kivra {

namespace {

constexpr size_t kDigestBlock = 1024 * 1024;

struct StreamClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Stream = std::unique_ptr<std::FILE, StreamClose>;

std::string ToSlashes(std::string_view path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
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
    const std::string root = ResolvedPath(".");
    if (root.empty()) {
        return false;
    }
    size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        const PathKind kind = GetPathKind(prefix);
        if (kind == PathKind::Missing) {
            // Nothing exists from here on (or a file is in the way, which later steps report).
            return true;
        }
        if (kind == PathKind::Link) {
            const std::string resolved = ResolvedPath(prefix);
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

bool ComputeFileDigest(const std::string& path, uint8_t digest[16], FileStamp* opened,
                       const std::atomic<bool>* cancel) {
    Stream file(OpenFileStream(path, "rb"));
    if (!file || (opened && !GetOpenFileStamp(file.get(), *opened))) {
        return false;
    }
    Md5 md5;
    std::vector<char> block(kDigestBlock);
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        const size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0 && !md5.Update(block.data(), got)) {
            return false;
        }
        if (got < block.size()) {
            break;
        }
    }
    return !std::ferror(file.get()) && md5.Finish(digest);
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
        if (component == ".." || (component.empty() && end == std::string::npos) ||
            (!component.empty() && !IsPlainFileName(component))) {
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
    // Mostly the folder is there already (many files share it): one look instead of a make and
    // a look per level.
    if (const size_t last = slashed.rfind('/');
        last == std::string::npos ||
        (last > 0 && GetPathKind(slashed.substr(0, last)) == PathKind::Folder)) {
        return true;
    }
    for (size_t end = slashed.find('/'); end != std::string::npos;
         end = slashed.find('/', end + 1)) {
        if (end == 0) {
            continue;  // the root of an absolute path
        }
        if (!MakeFolder(slashed.substr(0, end))) {
            return false;
        }
    }
    return true;
}

bool SyncCard() {
    return SyncCurrentVolume();
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    Stream file(OpenFileStream(path, "rb"));
    if (!file) {
        return false;
    }
    std::string result;
    uint64_t size = 0;
    if (GetFileSize(path, size) && size > 0) {
        result.reserve(static_cast<size_t>(size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        result.append(buffer, got);
        if (got < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        return false;
    }
    contents = std::move(result);
    return true;
}

}  // namespace kivra
