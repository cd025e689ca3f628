#include "app/WindowFrontEnd.h"

namespace kivra {

// No window backend is built yet: every run uses the terminal.
std::unique_ptr<FrontEnd> MakeWindowFrontEnd() {
    return nullptr;
}

}  // namespace kivra
