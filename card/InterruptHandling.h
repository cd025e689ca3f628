// What the per-OS interrupt handling (InterruptHandlingPosix.cpp, InterruptHandlingWindows.cpp)
// shares with the register of temporary files.
#pragma once

#include <sys/types.h>

#include <functional>

namespace kivra {

// Keeps the line EndRunInterrupted announces with, and marks the handling as started.
void SetInterruptAnnouncement(std::function<void(int signal)> announce);
// The child that interruptions go to instead of ending our run; 0 when none.
pid_t InterruptForwardTarget();

}  // namespace kivra
