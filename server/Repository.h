// The package repository: the files below DATA/repository, listed in a stable order (sorted by
// path bytes) with their sizes and MD5 digests, plus revision and localDigest from the optional
// manifest. Digests are cached in the state by path, size, mtime and inode, and recomputed when
// a file changes.
#pragma once

#include "server/DataLayout.h"
#include "server/FileDigest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivra::server {

class StateStore;

struct ListedFile {
    std::string path;  // relative to the repository, '/' between names
    uint64_t size = 0;
    std::string revision;  // at most 15 bytes
    bool localDigest = false;
    Md5Digest md5{};
};

class Repository {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    Repository(const DataLayout& layout, StateStore& state, LogFunction log);

    // Scans the repository. Files that cannot be listed (symbolic links, empty files, names that
    // are not UTF-8 or hold a backslash) are left out with a log line. False with `error` when
    // the repository cannot be read at all.
    bool List(std::vector<ListedFile>* files, std::string* error);

  private:
    bool Digest(const std::string& path, const std::filesystem::path& file, uint64_t size,
                Md5Digest* md5);

    DataLayout layout_;
    StateStore& state_;
    LogFunction log_;
};

}  // namespace kivra::server
