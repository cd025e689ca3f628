// The program's start, shared by the entry point of each OS (main on Linux, wWinMain on Windows):
// the process-wide set-up, the choice of front end and the run.
#pragma once

#include <string>
#include <vector>

namespace kivra {

// The window front end of this OS: runs the program in its window, returns the exit status.
using WindowFrontEnd = int (*)(const std::vector<std::string>& arguments);

// `arguments` without the program name, as UTF-8. `haveDisplay`: a window could be shown.
// `window`: the window front end, or null where there is none yet (the console runs instead).
// The result is the process's exit status.
int RunProgram(const std::vector<std::string>& arguments, bool haveDisplay,
               WindowFrontEnd window = nullptr);

}  // namespace kivra
