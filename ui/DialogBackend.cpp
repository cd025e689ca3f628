/*
 * Gives backends a default Sleep that blocks the calling thread for the given milliseconds.
 */
#include "ui/DialogBackend.h"

#include <chrono>
#include <thread>

namespace kivra {

void DialogBackend::Sleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kivra
