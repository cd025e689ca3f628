// The one way a file on the card is written: whole or not at all.
//
// The contents go to a temporary file, which replaces the target by rename only after every
// byte has been written, flushed and closed. Destroying an uncommitted writer removes the
// temporary file; the target is untouched. Every few MiB the card is asked to start writing
// out what it has been given, so that the syncs later find little left to do. The temporary
// file is registered with card/TemporaryFiles, so an interruption removes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace kivra {

class BackgroundDigest;
class TemporaryFileAhead;

class AtomicFileWriter {
  public:
    struct Options {
        // The temporary file goes to the card's root (the current directory) instead of beside
        // the target, so the target's folders need not exist before the contents have arrived.
        bool temporaryInCardRoot = false;
        // Only a file that replaces one is synced before its rename, and the folder is not
        // synced after it. A file new to the card replaces nothing: a crash can at worst leave
        // it short, the next run sees its size or digest differ and fetches it again; the run
        // syncs the whole card (SyncCard) before its record names the file.
        bool syncOnlyReplacements = false;
        // Compute the MD5 digest of what was written (Digest), on a second thread while the
        // caller goes on (BackgroundDigest).
        bool digest = false;
        // The mode of a file new to the card (0: what an ordinary new file gets). A file that
        // replaces one always keeps the mode of the copy it replaces.
        uint32_t newFileMode = 0;
        // OpenInCardRoot takes the temporary file made ahead here, when there is one (made
        // with the same mode).
        TemporaryFileAhead* ahead = nullptr;
    };

    AtomicFileWriter();
    explicit AtomicFileWriter(Options options);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file for `targetPath`. False when it cannot be created.
    bool Open(const std::string& targetPath);
    // Creates the temporary file in the card's root for a target named only at Commit.
    bool OpenInCardRoot();
    // False on any write error (a full card included); later writes then fail too.
    bool Write(const void* data, size_t size);
    // Flushes, syncs, closes and renames over the target given to Open, or `targetPath`. False
    // if any step failed; the target then keeps its old contents and the temporary file is
    // removed.
    bool Commit();
    bool Commit(const std::string& targetPath);
    // Removes the temporary file without touching the target.
    void Abandon();

    bool isOpen() const { return file_.isOpen(); }
    uint64_t bytesWritten() const { return written_; }
    // The MD5 digest of the bytes written: valid after a successful Commit with Options::digest.
    void Digest(uint8_t out[16]) const;

  private:
    bool OpenTemporary(const std::string& prefix);
    void Opened();

    const Options options_;
    NewFile file_;
    bool failed_ = false;
    uint64_t written_ = 0;
    uint64_t writeBackFrom_ = 0;  // bytes before this offset were handed to the write-back
    std::string target_;
    std::string temp_;
    std::unique_ptr<BackgroundDigest> digest_;
    uint8_t result_[16] = {};
};

// A whole file through AtomicFileWriter.
bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         uint32_t newFileMode = 0);

}  // namespace kivra
