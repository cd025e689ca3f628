// The program's start, shared by the entry point of each OS (main on Linux, wWinMain on Windows):
// the process-wide set-up before any thread starts, then the application object.
#pragma once

#include <string>
#include <vector>

namespace kivra {

// `arguments` without the program name, as UTF-8. The result is the process's exit status.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace kivra
