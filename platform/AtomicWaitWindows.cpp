#include "platform/AtomicWait.h"

#include <windows.h>

// After <windows.h>, which they need.
#include <synchapi.h>

namespace kivra {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the flag's address is the address of its value");

// WaitOnAddress may return without a change (spuriously): look again each time.
void SleepWhileEquals(std::atomic<int>& flag, int value) {
    while (flag.load() == value) {
        WaitOnAddress(static_cast<volatile void*>(&flag), &value, sizeof value, INFINITE);
    }
}

void WakeAllWaiters(std::atomic<int>& flag) {
    WakeByAddressAll(static_cast<void*>(&flag));
}

}  // namespace kivra
