// Waiting for an atomic flag to change, and waking its waiters: C++20's atomic wait and notify.
// On Windows, the mingw-w64 standard library (GCC 12) builds these on a shared pool of condition
// variables that can lose a wake-up: a job then waits for ever on a hand-off the dialog has
// already completed. There the same contract is kept with one mutex and condition variable; the
// flags stay atomics that are read and written without the lock.
#pragma once

#include <atomic>

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#endif

namespace kivra {

#ifdef _WIN32
namespace detail {
struct FlagWaiters {
    std::mutex mutex;
    std::condition_variable changed;
};
inline FlagWaiters& Waiters() {
    static auto* waiters = new FlagWaiters();  // never destroyed: threads may wait at exit
    return *waiters;
}
}  // namespace detail

// Returns once `flag` no longer holds `value`.
template <typename T>
void WaitWhileEquals(const std::atomic<T>& flag, T value) {
    auto& w = detail::Waiters();
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return flag.load() != value; });
}

// Wakes every thread waiting on `flag`; call after storing its new value.
template <typename T>
void NotifyAllWaiters(std::atomic<T>& /*flag*/) {
    auto& w = detail::Waiters();
    { std::lock_guard lock(w.mutex); }  // a waiter is either before its check or asleep
    w.changed.notify_all();
}
#else
template <typename T>
void WaitWhileEquals(const std::atomic<T>& flag, T value) {
    flag.wait(value);
}

template <typename T>
void NotifyAllWaiters(std::atomic<T>& flag) {
    flag.notify_all();
}
#endif

}  // namespace kivra
