// Small helpers for files on the card that several components share.
//
// Card paths are relative to the current directory (the card's root). The server's list and
// ver.dat spell them with backslashes; they are turned into this platform's separator only when
// the file system is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivra {

// MD5 (through OpenSSL's EVP interface) of a whole file, read in large blocks. False when the
// file cannot be opened or read.
bool ComputeFileDigest(const std::string& path, uint8_t digest[16]);

// A path from the server as this platform's relative path ('\' becomes '/'). Returns false, and
// leaves `fsPath` alone, for what would leave the card: an absolute path in either separator, a
// drive letter, a ".." component, a path ending in a separator, or an existing symbolic link on
// the way that leads outside the current directory. Repeated separators inside it collapse.
bool ResolveCardPath(std::string_view listPath, std::string& fsPath);

// Creates every folder on the way to the file `path` (either separator); the file itself is not
// created. An existing folder is fine. False on the first folder that cannot be created.
bool MakeParentDirectories(std::string_view path);

// Writes a file whole or not at all: the contents go to a temporary file beside the target,
// which replaces the target by rename only after every byte has been written, flushed and
// closed. Destroying an uncommitted writer removes the temporary file; the target is untouched.
class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file in the target's folder. False when it cannot be created.
    bool Open(const std::string& targetPath);
    // False on any write error (a full card included); later writes then fail too.
    bool Write(const void* data, size_t size);
    // Flushes, syncs, closes and renames over the target. False if any step failed; the
    // target then keeps its old contents and the temporary file is removed.
    bool Commit();
    // Removes the temporary file without touching the target.
    void Abandon();

    bool isOpen() const { return fd_ >= 0; }
    uint64_t bytesWritten() const { return written_; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    uint64_t written_ = 0;
    std::string target_;
    std::string temp_;
};

// Whole-file helpers over AtomicFileWriter and plain reading.
bool WriteFileAtomically(const std::string& path, std::string_view contents);
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace kivra
