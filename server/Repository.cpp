/*
 * Lists the package repository. List walks the repository folder given by the layout and keeps
 * non-empty regular files whose names are UTF-8. It sorts them by path, then reads the manifest
 * for each file's revision and local-digest flag and asks Digest for its MD5. Digest reuses the
 * digest the state keeps for a path while size, modification time and inode all still match.
 * Otherwise it hashes the file again and caches the result only once the file has stayed unchanged
 * long enough. Trouble with one file or one manifest line is logged and skipped; only an
 * unreadable repository folder makes the call fail.
 */
#include "server/Repository.h"

#include "server/InputChecks.h"
#include "server/StateStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <system_error>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

// A file modified this recently may change again within the same timestamp tick, so its digest
// is not cached: the next scan hashes it again.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

// Wall-clock nanoseconds since the Unix epoch, the same scale as st_mtim, so the two can be
// compared in Digest.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Revision and flag from one manifest line, kept by path until a listed file claims them.
struct ManifestEntry {
    std::string revision;
    bool localDigest = false;
};

}  // namespace

Repository::Repository(const DataLayout& layout, StateStore& state, LogFunction log)
    : layout_(layout), state_(state), log_(std::move(log)) {}

// The result fills *files only at the end. Every early failure therefore leaves *files empty.
bool Repository::List(std::vector<ListedFile>* files, std::string* error) {
    files->clear();
    const fs::path root = layout_.repository();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = "repository folder " + root.string() + " is missing";
        return false;
    }
    // The error_code forms of construction and increment report read errors through ec instead of
    // throwing.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        *error = "cannot read " + root.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::pair<std::string, uint64_t>> found;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            *error = "cannot read " + root.string() + ": " + ec.message();
            return false;
        }
        const fs::directory_entry& entry = *it;
        // A path relative to the root with '/' between names, e.g. "fonts/a.bin"; this is the key
        // for the manifest and the digest cache.
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        const auto status = entry.symlink_status(ec);
        if (ec) {
            log_("repository: skipped " + relative + ": " + ec.message());
            continue;
        }
        if (fs::is_symlink(status)) {
            log_("repository: skipped symbolic link " + relative);
            // is_directory follows the link. A linked folder is therefore not descended into, and
            // nothing below it is listed.
            if (entry.is_directory(ec)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        // Real folders are descended into by the iterator; only their files are listed.
        if (fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            log_("repository: skipped " + relative + ": not a regular file");
            continue;
        }
        // A backslash would be a second separator on the client side, so such names are left out.
        if (!IsValidUtf8(relative) || relative.find('\\') != std::string::npos) {
            log_("repository: skipped a file whose name is not UTF-8 or holds a backslash");
            continue;
        }
        const uint64_t size = entry.file_size(ec);
        if (ec) {
            log_("repository: skipped " + relative + ": " + ec.message());
            continue;
        }
        // A download reply of "BF" alone is a failure to the client, so an empty file can never
        // reach a card.
        if (size == 0) {
            log_("repository: skipped empty file " + relative);
            continue;
        }
        found.emplace_back(relative, size);
    }
    // Paths are unique, so the pairs sort by path alone. This keeps the list order stable from one
    // scan to the next.
    std::sort(found.begin(), found.end());

    std::map<std::string, ManifestEntry> manifest;
    {
        // A missing manifest simply yields no lines. Every file then keeps an empty revision and a
        // false local-digest flag.
        std::ifstream in(layout_.manifest(), std::ios::binary);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Strips a Windows line ending so the flag compares as "0" or "1".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty() || line.front() == '#') {
                continue;
            }
            // Expected form is path, tab, revision, tab, flag. For example, "fonts/a.bin\t3\t1"
            // gives revision "3" and a local digest of true. A third tab would end up inside the
            // flag and be refused.
            const size_t tab1 = line.find('\t');
            const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 == std::string::npos) {
                log_("manifest line " + std::to_string(number) + ": expected three fields");
                continue;
            }
            ManifestEntry value;
            value.revision = line.substr(tab1 + 1, tab2 - tab1 - 1);
            const std::string flag = line.substr(tab2 + 1);
            if (value.revision.size() > 15 || (flag != "0" && flag != "1")) {
                log_("manifest line " + std::to_string(number) +
                     ": revision longer than 15 bytes or flag not 0 or 1");
                continue;
            }
            value.localDigest = flag == "1";
            // If a path appears on more than one line, the last valid line for it wins.
            manifest[line.substr(0, tab1)] = value;
        }
    }

    for (const auto& [path, size] : found) {
        ListedFile file;
        file.path = path;
        file.size = size;
        if (auto m = manifest.find(path); m != manifest.end()) {
            file.revision = m->second.revision;
            file.localDigest = m->second.localDigest;
            // Matched entries are removed, so what is left afterwards names files that were not
            // found.
            manifest.erase(m);
        }
        // A file whose digest cannot be computed is dropped from the list.
        if (!Digest(path, root / path, size, &file.md5)) {
            log_("repository: skipped " + path + ": cannot read it");
            continue;
        }
        files->push_back(std::move(file));
    }
    for (const auto& [path, entry] : manifest) {
        log_("manifest: " + path + " names no file in the repository");
    }
    return true;
}

// Fills *md5 for one file. Path is the cache key, file is the location on disk and size comes from
// the directory scan. It returns false only when stat or hashing fails.
bool Repository::Digest(const std::string& path, const fs::path& file, uint64_t size,
                        Md5Digest* md5) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return false;
    }
    CachedDigest current;
    current.size = static_cast<int64_t>(size);
    current.mtimeNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    current.inode = static_cast<int64_t>(info.st_ino);
    if (const auto cached = state_.FindDigest(path); cached && cached->size == current.size &&
                                                     cached->mtimeNs == current.mtimeNs &&
                                                     cached->inode == current.inode) {
        *md5 = cached->md5;
        return true;
    }
    // The time is taken before hashing starts. A file written during the hash therefore counts as
    // recent and is not cached.
    const int64_t hashedAt = NowNs();
    if (!ComputeFileMd5(file, &current.md5)) {
        return false;
    }
    *md5 = current.md5;
    // Example: with an mtime of 10.0 s and hashing at 11.5 s, 10.0 < 9.5 fails and nothing is
    // cached. Hashing at 13.0 s gives 10.0 < 11.0, so the digest is stored.
    if (current.mtimeNs < hashedAt - kRacyWindowNs) {
        state_.StoreDigest(path, current);
    }
    return true;
}

}  // namespace kivra::server
