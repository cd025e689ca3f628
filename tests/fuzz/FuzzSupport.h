// What the fuzz targets share: a private folder to stand in for the card, made the current
// directory once, and small helpers to write an input where a parser reads it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivra::fuzz {

// Makes a fresh temporary folder the current directory; returns its path. A folder in memory
// where there is one: the targets write a file per input, and a disk makes that the slow part.
inline std::string EnterScratchCard() {
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                         : std::getenv("TMPDIR")       ? std::getenv("TMPDIR")
                                                       : "/tmp";
    folder += "/kivra-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) {
        std::abort();
    }
    static std::string scratch;
    scratch = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return folder;
}

// Writes `bytes` to `path` (plain, unsynced: only the parser's reading matters here).
inline void PutFile(const char* path, std::string_view bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace kivra::fuzz
