// Small helpers for files on the card that several components share.
//
// Card paths are relative to the current directory (the card's root). The server's list and
// ver.dat spell them with backslashes; they are turned into this platform's separator only when
// the file system is touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace kivra {

// MD5 of a whole file, read in large blocks. False when the
// file cannot be opened or read.
bool ComputeFileDigest(const std::string& path, uint8_t digest[16]);
// The same, also giving the opened file's stamp (which file was digested), and giving up,
// false, as soon as `cancel` (when not null) becomes true.
bool ComputeFileDigest(const std::string& path, uint8_t digest[16], FileStamp* opened,
                       const std::atomic<bool>* cancel);

// A path from the server as this platform's relative path ('\' becomes '/'). Returns false, and
// leaves `fsPath` alone, for what would leave the card: an absolute path in either separator, a
// drive letter, a ".." component, a path ending in a separator, or an existing symbolic link on
// the way that leads outside the current directory. Repeated separators inside it collapse.
bool ResolveCardPath(std::string_view listPath, std::string& fsPath);

// Creates every folder on the way to the file `path` (either separator); the file itself is not
// created. An existing folder is fine. False on the first folder that cannot be created.
bool MakeParentDirectories(std::string_view path);

// Writes every file still in memory to the card (the card's whole file system); false when
// that failed. A run that wrote new files without syncing each one calls it before its record
// names them.
bool SyncCard();

// The whole contents of a file.
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace kivra
