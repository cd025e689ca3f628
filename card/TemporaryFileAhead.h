// Makes the next download's temporary file in the card's root on a second thread, while the
// request for it is on its way, so that the file system's work of making a file (on a crowded
// card, much of a small file's time) overlaps the wait for the server.
//
// The file is made, registered and, if nobody takes it, removed exactly as AtomicFileWriter
// does with its own; an interruption removes it like any other temporary file.
#pragma once

#include <cstdint>
#include <string>

#include "card/AheadWorker.h"
#include "platform/FileSystem.h"

namespace kivra {

class TemporaryFileAhead {
  public:
    // Files get `mode`, or (0) the mode an ordinary new file gets.
    explicit TemporaryFileAhead(uint32_t mode = 0) : mode_(mode) {}
    // Waits for a file being made and removes a file nobody took.
    ~TemporaryFileAhead();
    TemporaryFileAhead(const TemporaryFileAhead&) = delete;
    TemporaryFileAhead& operator=(const TemporaryFileAhead&) = delete;

    // Starts making a file, unless one is made or being made.
    void Start();
    // Hands over the file made ahead (`file` must be closed; `path` receives its name), waiting
    // for it if it is still being made. False when none was started or none could be made: the
    // caller then makes its own.
    bool Take(NewFile& file, std::string& path);

  private:
    const uint32_t mode_;
    // Written by the work, read after AheadWorker::Finish.
    bool made_ = false;
    NewFile file_;
    std::string path_;
    AheadWorker worker_;  // last: stopped before the file goes
};

}  // namespace kivra
