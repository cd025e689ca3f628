#include "card/AtomicFileWriter.h"

#include "card/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card/BackgroundDigest.h"

namespace kivra {

namespace {

// The mode a newly created file gets from open(): 0666 less the process's umask. The umask is
// read from /proc because umask() would have to change it to read it.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(status);
    }
    return 0666 & ~mask;
}

// How much is written before the card is asked to start writing it out.
constexpr uint64_t kWriteBackBytes = 8 * 1024 * 1024;

// Starts the card writing out the given range of the file, without waiting for it: a hint
// only; the syncs that guarantee the data stay where they are.
void StartWriteBack(int fd, uint64_t offset, uint64_t length) {
#ifdef __linux__
    sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter() : AtomicFileWriter(Options{}) {}

AtomicFileWriter::AtomicFileWriter(Options options) : options_(options) {}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::string& targetPath) {
    Abandon();
    if (targetPath.empty() || targetPath.back() == '/') {
        return false;
    }
    const std::string folder = options_.temporaryInCardRoot ? "" : FolderOf(targetPath);
    const std::string name = targetPath.substr(FolderOf(targetPath).size());
    if (!OpenTemporary(folder + ".~" + name + ".XXXXXX")) {
        return false;
    }
    target_ = targetPath;
    return true;
}

bool AtomicFileWriter::OpenInCardRoot() {
    Abandon();
    if (!options_.temporaryInCardRoot || !OpenTemporary(".~download.XXXXXX")) {
        return false;
    }
    target_.clear();
    return true;
}

// An unguessable new name (O_EXCL: nothing already there, a file or a link, is ever opened),
// with the mode an ordinary new file gets.
bool AtomicFileWriter::OpenTemporary(const std::string& temporaryPattern) {
    std::string temp = temporaryPattern;
    auto lock = LockTemporaryFiles();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates the file private (0600); a new file gets what it asks for or the mode an
    // ordinary new file gets. A file that replaces one takes that one's mode at Commit.
    if (fchmod(fd, options_.newFileMode ? options_.newFileMode : NewFileMode()) != 0) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    RegisterTemporaryFile(temp);
    if (options_.digest) {
        digest_ = std::make_unique<BackgroundDigest>();
    }
    fd_ = fd;
    failed_ = false;
    written_ = 0;
    writeBackFrom_ = 0;
    temp_ = std::move(temp);
    return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (digest_) {
        digest_->Update(data, size);
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd_, bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed_ = true;
            return false;
        }
        if (done == 0) {
            failed_ = true;  // no progress and no error: treat as a full card
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
        written_ += static_cast<uint64_t>(done);
    }
    if (written_ - writeBackFrom_ >= kWriteBackBytes) {
        StartWriteBack(fd_, writeBackFrom_, written_ - writeBackFrom_);
        writeBackFrom_ = written_;
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    return Commit(target_);
}

bool AtomicFileWriter::Commit(const std::string& targetPath) {
    if (fd_ < 0) {
        return false;
    }
    if (targetPath.empty() || failed_) {
        Abandon();
        return false;
    }
    if (digest_) {
        const bool digested = digest_->Finish(result_);
        digest_.reset();
        if (!digested) {
            Abandon();
            return false;
        }
    }
    struct stat existing;
    const bool replaces = lstat(targetPath.c_str(), &existing) == 0;
    if (replaces && S_ISREG(existing.st_mode)) {
        // The new copy keeps the mode of the one it replaces. A card without modes refuses or
        // ignores this, and nothing changes there.
        fchmod(fd_, existing.st_mode & 07777);
    }
    // Every byte must be on the card before an old copy goes.
    const bool sync = !options_.syncOnlyReplacements || replaces;
    if (sync && fsync(fd_) != 0) {
        Abandon();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    auto lock = LockTemporaryFiles();
    // A failed close can mean lost data on some file systems; the temp file then goes.
    if (close(fd) != 0 || rename(temp_.c_str(), targetPath.c_str()) != 0) {
        unlink(temp_.c_str());
        UnregisterTemporaryFile(temp_);
        temp_.clear();
        return false;
    }
    UnregisterTemporaryFile(temp_);
    temp_.clear();
    lock.unlock();
    if (!options_.syncOnlyReplacements) {
        // Make the rename itself durable; not every file system can sync a folder, so best
        // effort.
        const std::string folder = FolderOf(targetPath);
        const int dirFd =
            open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return true;
}

void AtomicFileWriter::Abandon() {
    digest_.reset();
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        auto lock = LockTemporaryFiles();
        unlink(temp_.c_str());
        UnregisterTemporaryFile(temp_);
        temp_.clear();
    }
    failed_ = false;
}

void AtomicFileWriter::Digest(uint8_t out[16]) const {
    std::copy(result_, result_ + 16, out);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, uint32_t newFileMode) {
    AtomicFileWriter::Options options;
    options.newFileMode = newFileMode;
    AtomicFileWriter writer(options);
    return writer.Open(path) && writer.Write(contents.data(), contents.size()) && writer.Commit();
}

}  // namespace kivra
