#include "platform/Display.h"

namespace kivra {

// A Windows desktop always has one.
bool DisplayAvailable() {
    return true;
}

}  // namespace kivra
