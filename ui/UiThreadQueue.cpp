/*
 * Job threads hand work to the user-interface thread through one locked deque. Post queues a
 * message and returns at once. RunOnUiThread queues a pointer to the caller's function with a done
 * flag, then sleeps on the same condition variable until Deliver sets that flag. PumpPosted drains
 * the deque without waiting, while PumpUntil waits for items or its condition. After every change,
 * queued_ is set to the deque's size, so a spin can look without the lock.
 */
#include "ui/UiThreadQueue.h"

#include "platform/AtomicWait.h"
#include "ui/CDialog.h"

namespace kivra {

UiThreadQueue::UiThreadQueue() : uiThread_(std::this_thread::get_id()) {}

void UiThreadQueue::Post(CDialog& target, unsigned message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Item{&target, message, wParam, lParam, nullptr, nullptr});
        queued_.store(static_cast<int>(queue_.size()));
    }
    // Woken after the lock is free, the user-interface thread does not at once block on it.
    changed_.notify_all();
}

void UiThreadQueue::RunOnUiThread(const std::function<void()>& call) {
    // Only this thread drains the queue, so queuing here and waiting would never return; the call
    // runs directly instead.
    if (OnUiThread()) {
        call();
        return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    // The item points at `call` and `done` on this thread's stack; they stay valid because this
    // thread does not return until `done` is set.
    queue_.push_back(Item{nullptr, 0, 0, 0, &call, &done});
    queued_.store(static_cast<int>(queue_.size()));
    changed_.notify_all();
    changed_.wait(lock, [&done] { return done; });
}

void UiThreadQueue::Deliver(Item& item) {
    if (item.call) {
        (*item.call)();
        // The flag is set under the lock, so the waiter's predicate cannot miss it between its
        // check and its sleep.
        std::lock_guard lock(mutex_);
        *item.done = true;
        changed_.notify_all();
    } else {
        item.target->Dispatch(item.message, item.wParam, item.lParam);
    }
}

size_t UiThreadQueue::PumpPosted() {
    size_t delivered = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return delivered;
            }
            // The item is copied out and the lock released before delivery, so a handler may post
            // or call again without deadlocking.
            item = queue_.front();
            queue_.pop_front();
            queued_.store(static_cast<int>(queue_.size()));
        }
        Deliver(item);
        ++delivered;
    }
}

void UiThreadQueue::PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        Item item;
        // A job that has just been answered often posts again at once (a file's status lines
        // and progress come in a burst): look for a while before sleeping.
        SpinWhileEquals(queued_, 0);
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || done(); });
            if (queue_.empty()) {
                // Reached only when done() holds with nothing queued.
                return;
            }
            item = queue_.front();
            queue_.pop_front();
            queued_.store(static_cast<int>(queue_.size()));
        }
        Deliver(item);
    }
}

void UiThreadQueue::Wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void UiThreadQueue::Forget(CDialog& target) {
    std::lock_guard lock(mutex_);
    // Only posted messages carry a target; carried calls have a null target and stay queued.
    std::erase_if(queue_, [&target](const Item& i) { return i.target == &target; });
    queued_.store(static_cast<int>(queue_.size()));
}

}  // namespace kivra
