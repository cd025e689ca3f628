/*
 * Sleeps while an atomic int equals a value; wakes all sleepers.
 */
#include "platform/AtomicWait.h"

namespace kivra {

void SleepWhileEquals(std::atomic<int>& flag, int value) {
    flag.wait(value);
}

void WakeAllWaiters(std::atomic<int>& flag) {
    flag.notify_all();
}

}  // namespace kivra
