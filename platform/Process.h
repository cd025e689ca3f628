// What the utility needs of processes: its own program file, starting another program that
// outlives it, and opening a document with the desktop's default application.
#pragma once

#include <sys/types.h>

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

// The same for the program file open at `programFd`: exactly the bytes behind the descriptor
// are started (fexecve), whatever happens to the file's name meanwhile. `argv0` is the name the
// program sees as its own.
bool StartDetachedProcess(int programFd, const std::string& argv0,
                          const std::vector<std::string>& arguments);

// Starts the program file open at `programFd` as our child in the foreground: same session and
// process group (the terminal's signals reach it), the current directory, the environment and
// the standard three descriptors. Its process id, or -1 when it could not be executed.
pid_t StartChildProcess(int programFd, const std::string& argv0,
                        const std::vector<std::string>& arguments);
// Waits for a child to end: its exit status, 128 + the signal's number when a signal ended it,
// -1 when there is no such child.
int WaitForChildProcess(pid_t child);

// Opens `path` with the desktop's default application for its type (xdg-open on Linux), without
// waiting for the viewer. False when the opener could not be started.
bool OpenWithDefaultApplication(const std::string& path);

}  // namespace kivra
