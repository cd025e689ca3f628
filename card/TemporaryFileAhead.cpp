#include "card/TemporaryFileAhead.h"

#include "card/TemporaryFiles.h"

namespace kivra {

TemporaryFileAhead::~TemporaryFileAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) {
        helper_.join();
    }
    RemoveTemporaryFile(file_, path_);
}

void TemporaryFileAhead::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Idle) {
            return;
        }
        state_ = State::Queued;
    }
    // Started with the first download, so a card that is current starts no thread.
    if (!helper_.joinable()) {
        helper_ = std::thread(&TemporaryFileAhead::Run, this);
    }
    changed_.notify_all();
}

bool TemporaryFileAhead::Take(NewFile& file, std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Idle) {
        return false;
    }
    changed_.wait(lock, [this] { return state_ == State::Done; });
    state_ = State::Idle;
    if (!made_) {
        return false;  // the caller tries itself and meets the failure there
    }
    made_ = false;
    file.swap(file_);
    path.swap(path_);
    path_.clear();
    return true;
}

void TemporaryFileAhead::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || state_ == State::Queued; });
        if (stopping_) {
            return;
        }
        state_ = State::Running;
        lock.unlock();
        NewFile file;
        std::string path;
        const bool made = CreateTemporaryFile(kCardRootTemporaryPrefix, mode_, file, path);
        lock.lock();
        made_ = made;
        file_.swap(file);
        path_.swap(path);
        state_ = State::Done;
        changed_.notify_all();
    }
}

}  // namespace kivra
