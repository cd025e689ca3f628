// The file operations the utility needs, by UTF-8 path, on every platform. Paths use '/' (Windows
// takes it as well as '\'); relative paths are relative to the current directory, the card's root.
// On Windows every name goes to the wide-character API, so a Japanese file name lands on the card
// as it was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace kivra {

enum class PathKind { Missing, File, Folder, Link, Other };

// What `path` names, without following a link at its end.
PathKind GetPathKind(const std::string& path);

// The size of the file `path` names (following links); false when there is none.
bool GetFileSize(const std::string& path, uint64_t& size);

// Identifies a folder regardless of how its path is spelled (device and inode, or volume and
// file index). False when `path` is not a folder (a link to one included).
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FolderIdentity&) const = default;
};
bool GetFolderIdentity(const std::string& path, FolderIdentity& identity);

// Which file a path names, at which size and modification time: a file read earlier is still
// the same file, unchanged, when its stamp is equal.
struct FileStamp {
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // in the system's finest unit
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file `path` names (following links); false when there is no file.
bool GetFileStamp(const std::string& path, FileStamp& stamp);
// The stamp of an open file.
bool GetOpenFileStamp(std::FILE* file, FileStamp& stamp);

// The absolute path with every link resolved; empty when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// The C runtime's stream for `path` (fopen modes). nullptr when it cannot be opened.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);  // an empty one
// Creates one folder. True also when a folder of that name is already there.
bool MakeFolder(const std::string& path);
// Renames without ever replacing an existing target; false when the target exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Renames `from` over `to`, which may exist; the target is never missing or half-written in
// between. Windows writes the rename through to the medium; elsewhere SyncFolderOf does.
bool ReplaceFileWith(const std::string& from, const std::string& to);
// Makes a rename into the folder of `path` durable, where the system needs to be asked.
void SyncFolderOf(const std::string& path);
bool ChangeDirectory(const std::string& path);
// Whether one component of a path from outside may name a file or folder on this system. On
// Windows some names are devices, not files (CON, NUL, COM1, with any extension), a colon opens
// another stream of a file, and trailing dots and spaces are dropped; such a name would write
// outside the card or somewhere else than it says.
bool IsPlainFileName(std::string_view name);
// Whether `path` names its place without the current directory ("/x"; on Windows also "C:\x",
// "\\server\share").
bool IsAbsolutePath(const std::string& path);
std::string CurrentDirectory();  // empty when it cannot be read
// Lets the owner and whoever may read `path` also run it (no-op where files carry no such bits).
void MakeRunnable(const std::string& path);
// Puts every file written so far on the card in the current directory onto the medium.
bool SyncCurrentVolume();

// A file this process creates and writes.
class NewFile {
  public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Hands an open file from one owner to another (a file made ahead on a second thread).
    void swap(NewFile& other) noexcept { std::swap(handle_, other.handle_); }

    // Creates `path`, which must not exist: nothing already there, a link included, is ever
    // opened. The file gets `mode` where the system has modes, or (0) the mode an ordinary new
    // file gets. False when `exists` (may be null) is set because the name was taken, or on any
    // other failure.
    bool Create(const std::string& path, bool* exists = nullptr, uint32_t mode = 0);
    // Gives the open file the mode of the regular file at `path`, where the system has modes; a
    // medium that refuses it keeps what it has.
    void TakeModeOf(const std::string& path);
    // Writes every byte; false on an error or a full medium.
    bool Write(const void* data, size_t size);
    // Puts the written bytes on the medium.
    bool Sync();
    // Asks the system to start writing out the given range now, without waiting: a hint only.
    void StartWriteBack(uint64_t offset, uint64_t length);
    // Closes; false when the system reports that data may have been lost.
    bool Close();
    bool isOpen() const;

  private:
    intptr_t handle_ = -1;  // a descriptor or a HANDLE, by platform
};

}  // namespace kivra
