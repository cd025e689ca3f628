/*
 * Waits for a flag to change, spinning first, then sleeping.
 */
#include "platform/AtomicWait.h"

namespace kivra {

void WaitWhileEquals(std::atomic<int>& flag, int value) {
    thread_local std::chrono::microseconds spin = kSpinBeforeSleep;
    const auto start = std::chrono::steady_clock::now();
    if (SpinWhileEquals(flag, value, spin)) {
        return;
    }
    SleepWhileEquals(flag, value);
    const bool soon = std::chrono::steady_clock::now() - start < kSpinBeforeSleep;
    // A late answer halves this thread's spin (50, 25, 12 µs...); one within 50 µs restores it.
    spin = soon ? kSpinBeforeSleep : spin / 2;
}

}  // namespace kivra
