// Waiting on an atomic flag without a lock: the hand-off between a job and its dialog. On Linux
// this is C++20's atomic wait and notify. The mingw-w64 build of libstdc++ 12 has no native wait
// for them and its fallback can miss a notification (the waiter then sleeps forever), so Windows
// uses the system's own WaitOnAddress and WakeByAddressAll.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace kivra {

// Returns once `flag` no longer holds `value` (at once when it does not). The other side of a
// hand-off usually answers within microseconds: the waiter yields for a while before it sleeps,
// so that neither side pays for waking a sleeping thread. The while adapts per thread: it halves
// each time the answer came later than a full spin would have waited, and is whole again once
// an answer comes within that, so a waiter whose partner is slow (a window busy drawing) soon
// stops spinning in vain.
void WaitWhileEquals(std::atomic<int>& flag, int value);

// The longest a waiter yields before it sleeps.
inline constexpr std::chrono::microseconds kSpinBeforeSleep{50};

// Yields while `flag` holds `value`, for at most `limit`; true once it changed.
inline bool SpinWhileEquals(const std::atomic<int>& flag, int value,
                            std::chrono::microseconds limit = kSpinBeforeSleep) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (flag.load() == value) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The system's own sleep until `flag` no longer holds `value` (AtomicWaitPosix.cpp,
// AtomicWaitWindows.cpp); WaitWhileEquals spins first.
void SleepWhileEquals(std::atomic<int>& flag, int value);

// Wakes every thread waiting on `flag`; call after changing it.
void WakeAllWaiters(std::atomic<int>& flag);

}  // namespace kivra
