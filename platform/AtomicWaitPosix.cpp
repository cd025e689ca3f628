#include "platform/AtomicWait.h"

namespace kivra {

void WaitWhileEquals(std::atomic<int>& flag, int value) {
    if (!SpinWhileEquals(flag, value)) {
        flag.wait(value);
    }
}

void WakeAllWaiters(std::atomic<int>& flag) {
    flag.notify_all();
}

}  // namespace kivra
