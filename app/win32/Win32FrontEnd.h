// The Windows program's window front end: every dialog a real Win32 dialog (ui/win32/).
#pragma once

#include <memory>
#include <string>

#include "app/FrontEnd.h"

namespace kivra::win32 {

// The window front end, ready to show the main dialog; nothing, with the reason in `why`, where
// no window can be shown (no interactive window station, or no display under Wine): the
// program then runs in the terminal.
std::unique_ptr<FrontEnd> MakeWin32FrontEnd(std::string& why);

}  // namespace kivra::win32
