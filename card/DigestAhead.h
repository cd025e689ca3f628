// Digests the card's next file on a second thread while the caller digests the current one, so
// that deciding whether a card is current uses both cores of a small machine.
//
// A result is handed out only for the file that was read: the path must still name the same
// file (volume, file number, size, modification time) as when it was opened. A file that was
// replaced since (the walk renames a download over it) is digested again by the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "card/AheadWorker.h"
#include "platform/FileSystem.h"

namespace kivra {

class DigestAhead {
  public:
    DigestAhead() = default;
    // Gives up a digest in progress.
    ~DigestAhead();
    DigestAhead(const DigestAhead&) = delete;
    DigestAhead& operator=(const DigestAhead&) = delete;

    // Starts digesting `path` (relative to the current directory) unless a digest is still
    // running; a result nobody took is dropped.
    void Start(const std::string& path);
    // The digest of `path` if it was started, could be read, and the file that `now` describes
    // (the path's stamp now) is the one that was read; waits for it. False when there is no
    // such result: the caller digests the file itself.
    bool Take(const std::string& path, const FileStamp& now, uint8_t digest[16]);

  private:
    std::atomic<bool> cancel_{false};
    std::string path_;  // of the digest started last
    // Written by the work, read after AheadWorker::Finish.
    bool ok_ = false;
    uint8_t digest_[16] = {};
    FileStamp opened_;
    AheadWorker worker_;  // last: stopped before the results go
};

}  // namespace kivra
