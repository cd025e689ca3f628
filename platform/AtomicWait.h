// Waiting on an atomic flag without a lock: the hand-off between a job and its dialog. On Linux
// this is C++20's atomic wait and notify. The mingw-w64 build of libstdc++ 12 has no native wait
// for them and its fallback can miss a notification (the waiter then sleeps forever), so Windows
// uses the system's own WaitOnAddress and WakeByAddressAll.
#pragma once

#include <atomic>

namespace kivra {

// Returns once `flag` no longer holds `value` (at once when it does not).
void WaitWhileEquals(std::atomic<int>& flag, int value);

// Wakes every thread waiting on `flag`; call after changing it.
void WakeAllWaiters(std::atomic<int>& flag);

}  // namespace kivra
