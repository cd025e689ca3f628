// The Windows program's window: the application object runs the main dialog on the real Win32
// dialog backend, on the calling thread, which becomes the user-interface thread.
#pragma once

#include <string>
#include <vector>

namespace kivra::win32 {

// `arguments` without the program name, as UTF-8. Returns the process's exit status: the
// window program sets none of its own, so 0.
int RunWindowFrontEnd(const std::vector<std::string>& arguments);

// Whether this process can show windows: it runs in an interactive window station with a
// desktop (not from a console of a service or a session without a display).
bool HaveInteractiveDesktop();

}  // namespace kivra::win32
