/*
 * Whether a window can be shown: always on Windows, elsewhere by the X11 or Wayland variable.
 */
#include "platform/Display.h"

#include <cstdlib>

namespace kivra {

bool DisplayAvailable() {
#ifdef _WIN32
    return true;
#else
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#endif
}

}  // namespace kivra
