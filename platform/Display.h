// Whether a window can be shown: the front end is chosen by it.
#pragma once

namespace kivra {

// Windows: always. Linux: when DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayAvailable();

}  // namespace kivra
