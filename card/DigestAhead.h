// Digests the card's next file on a second thread while the caller digests the current one, so
// that deciding whether a card is current uses both cores of a small machine.
//
// A result is handed out only for the file that was read: the path must still name the same
// file (device, inode, size, modification time) as when it was opened. A file that was replaced
// since (the walk renames a download over it) is digested again by the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace kivra {

class DigestAhead {
  public:
    DigestAhead() = default;
    // Stops the helper; a digest in progress is given up.
    ~DigestAhead();
    DigestAhead(const DigestAhead&) = delete;
    DigestAhead& operator=(const DigestAhead&) = delete;

    // Starts digesting `path` (relative to the current directory) unless a digest is still
    // running; a result nobody took is dropped.
    void Start(const std::string& path);
    // The digest of `path` if it was started, could be read, and the file that `now` describes
    // (the path's status now) is the one that was read; waits for it. False when there is no
    // such result: the caller digests the file itself.
    bool Take(const std::string& path, const struct stat& now, uint8_t digest[16]);

  private:
    enum class State { Idle, Queued, Running, Done };

    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::string path_;
    bool ok_ = false;
    uint8_t digest_[16] = {};
    struct stat opened_ = {};
    std::thread helper_;
};

}  // namespace kivra
