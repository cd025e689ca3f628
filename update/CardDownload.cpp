#include "update/CardDownload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {

namespace {

// How much is written before the card is asked to start writing it out.
constexpr uint64_t kWriteBackBytes = 8 * 1024 * 1024;

// Starts the card writing out the given range of the file without waiting for it: a hint only,
// the syncs that guarantee the data stay where they are.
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

}  // namespace

CardDownload::CardDownload() = default;

CardDownload::~CardDownload() {
    Drop();
}

bool CardDownload::Write(const char* data, size_t size) {
    // The first two bytes are the marker.
    while (received_ < 2 && size > 0) {
        marker_[received_] = *data;
        ++received_;
        ++data;
        --size;
    }
    received_ += size;
    if (size == 0 || !hasMarker()) {
        return true;  // a body without the marker is only counted; it is refused afterwards
    }
    if (writeFailed_) {
        return false;
    }
    if ((fd_ < 0 && !OpenTemporary()) || !WriteAll(data, size)) {
        writeFailed_ = true;
        Drop();
        return false;
    }
    md5_.Update(data, size);
    written_ += size;
    if (written_ - writeBackFrom_ >= kWriteBackBytes) {
        StartWriteBack(fd_, writeBackFrom_, written_ - writeBackFrom_);
        writeBackFrom_ = written_;
    }
    return true;
}

// A new file with an unguessable name in the card's root. O_EXCL, so nothing that is already
// there (a file, a link) is ever opened; the usual mode, as for any new file.
bool CardDownload::OpenTemporary() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".~download.";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool CardDownload::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd_, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;  // an error, or no progress at all: a full card
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool CardDownload::PutInPlace(const std::string& target) {
    if (writeFailed_ || !hasMarker()) {
        Drop();
        return false;
    }
    if (fd_ < 0 && !OpenTemporary()) {
        return false;  // an empty file: nothing was written yet
    }
    uint8_t digest[16];
    const bool digested = md5_.Finish(digest);
    // Every byte must be on the card before an old copy goes. A file that is new to the card
    // replaces nothing: a crash can at worst leave it short, and the next run sees its size or
    // digest differ and fetches it again; the run's record is written only after a sync.
    struct stat existing;
    const bool replacing = lstat(target.c_str(), &existing) == 0;
    const bool synced = !replacing || fsync(fd_) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!digested || !synced || !closed || rename(temp_.c_str(), target.c_str()) != 0) {
        Drop();
        return false;
    }
    temp_.clear();
    std::copy(digest, digest + 16, digest_);
    return true;
}

void CardDownload::Digest(uint8_t out[16]) const {
    std::copy(digest_, digest_ + 16, out);
}

bool SyncCard() {
#ifdef __linux__
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
#else
    sync();
    return true;
#endif
}

void CardDownload::Drop() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace kivra
