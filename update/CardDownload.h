// The body of one get.php reply, streamed onto the card: the sink of one file's download.
//
// The reply is the marker "BF" and the file's bytes. The marker is checked and not written; the
// bytes go through an AtomicFileWriter to a temporary file in the card's root (so no folder is
// made before the body has arrived) while their MD5 digest is computed. Only PutInPlace moves
// the file to its place, by rename; a download that is dropped removes its temporary file and
// leaves the card as it was.
#pragma once

#include <cstdint>
#include <string>

#include "card/AtomicFileWriter.h"
#include "net/HttpClient.h"

namespace kivra {

class CardDownload : public ResponseSink {
  public:
    // The temporary file comes from `ahead` when it has made one.
    explicit CardDownload(TemporaryFileAhead* ahead = nullptr);

    bool Write(const char* data, size_t size) override;

    // Bytes received, marker included.
    uint64_t received() const { return received_; }
    // The body began with "BF".
    bool hasMarker() const { return received_ >= 2 && marker_[0] == 'B' && marker_[1] == 'F'; }
    // A write to the card failed during the transfer (the transfer was aborted for it).
    bool writeFailed() const { return writeFailed_; }

    // Renames the file to `target` (a path below the card whose folders exist). A file that
    // replaces one is synced first; a new one is left to the run's SyncCard. False on any
    // failure; the temporary file is then removed and `target` keeps what it had.
    bool PutInPlace(const std::string& target);
    // The MD5 digest of the bytes written (valid after PutInPlace succeeded).
    void Digest(uint8_t out[16]) const { writer_.Digest(out); }

  private:
    uint64_t received_ = 0;
    char marker_[2] = {0, 0};
    bool writeFailed_ = false;
    AtomicFileWriter writer_;
};

}  // namespace kivra
