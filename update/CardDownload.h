// The body of one get.php reply, streamed onto the card.
//
// The reply is the marker "BF" and the file's bytes. The marker is checked and not written; the
// bytes go to a temporary file in the card's root (so no folder is made before the body has
// arrived) while their MD5 digest is computed. Only PutInPlace moves the file to its place, by
// rename; a download that is dropped removes its temporary file and leaves the card as it was.
#pragma once

#include <cstdint>
#include <string>

#include "net/HttpClient.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"

namespace kivra {

class CardDownload : public ResponseSink {
  public:
    CardDownload();
    ~CardDownload() override;
    CardDownload(const CardDownload&) = delete;
    CardDownload& operator=(const CardDownload&) = delete;

    bool Write(const char* data, size_t size) override;

    // Bytes received, marker included.
    uint64_t received() const { return received_; }
    // The body began with "BF".
    bool hasMarker() const { return received_ >= 2 && marker_[0] == 'B' && marker_[1] == 'F'; }
    // A write to the card failed during the transfer (the transfer was aborted for it).
    bool writeFailed() const { return writeFailed_; }

    // Flushes and closes the temporary file and renames it to `target` (a path below the card
    // whose folders exist). False on any failure; the temporary file is then removed and
    // `target` keeps what it had.
    bool PutInPlace(const std::string& target);
    // The MD5 digest of the bytes written (valid after PutInPlace succeeded).
    void Digest(uint8_t out[16]) const;

  private:
    bool OpenTemporary();
    void Drop();

    uint64_t received_ = 0;
    char marker_[2] = {0, 0};
    bool writeFailed_ = false;
    NewFile file_;
    std::string temp_;
    Md5 md5_;
    uint8_t digest_[16] = {};
};

// Writes every file of the run that is still in memory to the card (the card's whole file
// system); false when that failed. Run before the run's record claims those files.
bool SyncCard();

}  // namespace kivra
