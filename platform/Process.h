// What the utility needs of processes: its own program file, starting another program that
// outlives it, and opening a document with the desktop's default application.
#pragma once

#include <string>
#include <vector>

namespace kivra {

// Full path of the running program file; empty when the system does not tell.
std::string ProgramPath();

// Starts `program` (a path; no search, no shell) with `arguments` after argv[0], as a process of
// its own session that is not our child: it keeps running when we end, and it leaves no zombie
// behind. It inherits the current directory, the environment and standard input, output and
// error; no other descriptor. True once the program has been executed; false when it could not
// be (missing, not executable, no resources).
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

// Opens `path` with the desktop's default application for its type (xdg-open on Linux), without
// waiting for the viewer. False when the opener could not be started.
bool OpenWithDefaultApplication(const std::string& path);

}  // namespace kivra
