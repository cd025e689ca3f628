/*
 * Carries out the portable file operations with POSIX and Linux calls, passing the UTF-8 paths
 * through as they are. Queries use lstat where a link at the end must not be followed and stat
 * where it should be. Stamps combine device, inode, size and nanosecond modification time.
 * RenameNoReplace tries renameat2, then a hard link, then a checked rename. NewFile owns one
 * descriptor from Create until Close or destruction, and its other methods act only while that
 * descriptor is open.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {

PathKind GetPathKind(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    if (S_ISREG(info.st_mode)) {
        return PathKind::File;
    }
    if (S_ISDIR(info.st_mode)) {
        return PathKind::Folder;
    }
    return S_ISLNK(info.st_mode) ? PathKind::Link : PathKind::Other;
}

bool GetFileSize(const std::string& path, uint64_t& size) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

namespace {

// Modification time in nanoseconds since the epoch, e.g. 5 s and 250 ns give 5000000250; device
// and inode identify the file however its path is spelled.
FileStamp StampOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
    struct stat info;
    // Only regular files have a stamp; a folder, a device or a broken link behind the path gives
    // false.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    stamp = StampOf(info);
    return true;
}

// Unlike GetFileStamp, any file type is accepted, since the stream is already open.
bool GetOpenFileStamp(std::FILE* file, FileStamp& stamp) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) {
        return false;
    }
    stamp = StampOf(info);
    return true;
}

bool GetFolderIdentity(const std::string& path, FolderIdentity& identity) {
    struct stat info;
    // lstat, so a link to a folder is refused rather than followed.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

std::string ResolvedPath(const std::string& path) {
    // realpath with a null buffer allocates its result with malloc, hence the free deleter.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path) {
    // 0777 less the umask. On failure, an existing folder of that name, a link to one included,
    // still counts as success; any other existing thing does not.
    if (mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    struct stat info;
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// renameat2 does it in one step; on file systems without it, a hard link fails on an existing
// name the same way; on those without hard links either (FAT, the card's usual format) we check
// first, which is as good as it gets there.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only errors meaning the call or flag is unsupported fall through; EEXIST and every other
    // error are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    // link fails with EEXIST when the target exists, which keeps the no-replace rule. The source
    // name is then removed; if that fails, the new link is undone so the file is not left under
    // two names.
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) == 0) {
            return true;
        }
        unlink(to.c_str());
        return false;
    }
    // Falls through only when the file system has no hard links.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) {
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step; making the folder entry durable is left to
    // SyncFolderOf.
    return rename(from.c_str(), to.c_str()) == 0;
}

// Not every file system can sync a folder, so best effort.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, e.g. "a/b/c.txt" gives "a/b/" and "/x" gives "/"; a
    // bare name uses ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

bool ChangeDirectory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

bool IsPlainFileName(std::string_view) {
    return true;  // every name is a name here
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string CurrentDirectory() {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string();
}

void MakeRunnable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Adds execute wherever read is set, because shifting the read bits right by two lands
        // each one on its class's execute bit; e.g. 0644 becomes 0755.
        chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
    }
}

bool SyncCurrentVolume() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // syncfs flushes the whole file system holding the current directory, not just this folder.
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}

NewFile::~NewFile() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
    }
}

bool NewFile::Create(const std::string& path, bool* exists, uint32_t mode) {
    if (exists) {
        *exists = false;
    }
    // A NewFile that already holds a file refuses a second Create, and `exists` stays false.
    if (handle_ >= 0) {
        return false;
    }
    // O_EXCL also refuses a link of that name; 0666 less the umask, as for any new file, unless
    // a mode is asked for.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        mode ? static_cast<mode_t>(mode) : 0666);
    if (fd < 0) {
        if (exists) {
            *exists = errno == EEXIST;
        }
        return false;
    }
    if (mode) {
        fchmod(fd, static_cast<mode_t>(mode));  // exactly that, whatever the umask
    }
    handle_ = fd;
    return true;
}

void NewFile::TakeModeOf(const std::string& path) {
    struct stat existing;
    // lstat, so a link at `path` is not followed and changes nothing; only the permission bits are
    // copied.
    if (handle_ >= 0 && lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(static_cast<int>(handle_), existing.st_mode & 07777);
    }
}

bool NewFile::Write(const void* data, size_t size) {
    if (handle_ < 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(static_cast<int>(handle_), bytes, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;  // an error, or no progress at all: a full card
        }
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool NewFile::Sync() {
    return handle_ >= 0 && fsync(static_cast<int>(handle_)) == 0;
}

void NewFile::StartWriteBack(uint64_t offset, uint64_t length) {
    if (handle_ >= 0) {
        // The result is ignored because the call is only a hint; SYNC_FILE_RANGE_WRITE starts
        // writeback without waiting for it.
        sync_file_range(static_cast<int>(handle_), static_cast<off64_t>(offset),
                        static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
    }
}

bool NewFile::Close() {
    if (handle_ < 0) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    // The handle is cleared before close, so even when close fails the destructor never closes the
    // descriptor again.
    handle_ = -1;
    return close(fd) == 0;
}

bool NewFile::isOpen() const {
    return handle_ >= 0;
}

}  // namespace kivra
