#include "platform/Display.h"

#include <cstdlib>

namespace kivra {

// Only tests that either variable is set, even to an empty value; no connection is tried.
bool DisplayAvailable() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace kivra
