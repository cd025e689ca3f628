/*
 * Runs work on one helper thread, which the first Start creates and later calls reuse. mutex_
 * guards state_, and changed_ announces each change. Start moves Idle or Done to Queued, the
 * helper moves Queued to Running and then Done, and Finish waits for Done and returns to Idle.
 */
#include "card/AheadWorker.h"

#include <utility>

namespace kivra {

// Work already running finishes before the join. Queued work the helper has not yet taken is
// dropped.
AheadWorker::~AheadWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) {
        helper_.join();
    }
}

bool AheadWorker::Start(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Queued || state_ == State::Running) {
            return false;
        }
        work_ = std::move(work);
        state_ = State::Queued;
    }
    if (!helper_.joinable()) {
        helper_ = std::thread(&AheadWorker::Run, this);
    }
    changed_.notify_all();
    return true;
}

bool AheadWorker::Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ != State::Idle;
}

bool AheadWorker::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Idle) {
        return false;
    }
    changed_.wait(lock, [this] { return state_ == State::Done; });
    state_ = State::Idle;
    return true;
}

void AheadWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || state_ == State::Queued; });
        if (stopping_) {
            return;
        }
        state_ = State::Running;
        std::function<void()> work = std::move(work_);
        // The lock is released while the work runs, so Started and Finish are not held up by it.
        lock.unlock();
        work();
        lock.lock();
        state_ = State::Done;
        changed_.notify_all();
    }
}

}  // namespace kivra
