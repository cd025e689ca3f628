#include "card/DigestAhead.h"

#include <algorithm>

#include "card/CardFiles.h"

namespace kivra {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtime == b.st_mtime
#ifdef __linux__
           && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
#endif
        ;
}

}  // namespace

DigestAhead::~DigestAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cancel_.store(true);
    }
    changed_.notify_all();
    if (helper_.joinable()) {
        helper_.join();
    }
}

void DigestAhead::Start(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Queued || state_ == State::Running) {
            return;
        }
        path_ = path;
        state_ = State::Queued;
    }
    // Started with the first file, so a walk that digests nothing starts no thread.
    if (!helper_.joinable()) {
        helper_ = std::thread(&DigestAhead::Run, this);
    }
    changed_.notify_all();
}

bool DigestAhead::Take(const std::string& path, const struct stat& now, uint8_t digest[16]) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Idle || path_ != path) {
        return false;
    }
    changed_.wait(lock, [this] { return state_ == State::Done; });
    state_ = State::Idle;
    // A file that could not be read is left to the caller, which then meets the failure itself.
    if (!ok_ || !SameFile(opened_, now)) {
        return false;
    }
    std::copy(digest_, digest_ + 16, digest);
    return true;
}

void DigestAhead::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || state_ == State::Queued; });
        if (stopping_) {
            return;
        }
        state_ = State::Running;
        const std::string path = path_;
        lock.unlock();
        uint8_t digest[16];
        struct stat opened = {};
        const bool ok = ComputeFileDigest(path, digest, &opened, &cancel_);
        lock.lock();
        ok_ = ok;
        std::copy(digest, digest + 16, digest_);
        opened_ = opened;
        state_ = State::Done;
        changed_.notify_all();
    }
}

}  // namespace kivra
