// The user-interface thread's queue for backends without a toolkit loop of their own (console,
// headless): posted messages and calls carried over from job threads wait here until the
// user-interface thread drains them. The thread that constructs the queue is that thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kivra {

class CDialog;

class UiThreadQueue {
  public:
    UiThreadQueue();

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

    // Queues a message for `target`'s handlers; never blocks.
    void Post(CDialog& target, unsigned message, uintptr_t wParam, intptr_t lParam);
    // Runs `call` on the user-interface thread and returns when it has run.
    void RunOnUiThread(const std::function<void()>& call);

    // Delivers what is queued, on the calling (user-interface) thread; returns how many.
    size_t PumpPosted();
    // Delivers messages, waiting for more, until `done()` holds (tested before each wait).
    void PumpUntil(const std::function<bool()>& done);
    // Something a PumpUntil condition reads may have changed (a modal dialog ended).
    void Wake();
    // Drops the messages still queued for a dialog that goes away.
    void Forget(CDialog& target);

  private:
    struct Item {
        CDialog* target = nullptr;  // a posted message, or
        unsigned message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        const std::function<void()>* call = nullptr;  // a call carried over from another thread
        bool* done = nullptr;
    };

    void Deliver(Item& item);

    const std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::atomic<int> queued_{0};  // queue_.size(), for a look without the lock
};

}  // namespace kivra
