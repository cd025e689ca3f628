// The seam for the window front ends: GTK on a Linux desktop, Win32 on Windows.
#pragma once

#include <memory>
#include <string>

#include "app/FrontEnd.h"

namespace kivra {

// The window front end of this build, ready to show the main dialog; nothing, with the reason
// in `why` (one line), when this build has none or the display cannot be opened (the program
// then runs in the terminal).
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(std::string& why);

}  // namespace kivra
