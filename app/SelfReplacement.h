// Replacing the utility by a newer client that the update job has downloaded.
//
// First process: LaunchNewClient checks the downloaded file's code signature against the
// running program's and starts it with "/e". Second process (started as the new file):
// CompleteSelfReplacement renames it into the program's own name on the card.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kivra {

// The program's own file names in the card's root.
#ifdef _WIN32
inline constexpr char kProgramFileName[] = "UPDATE.exe";
inline constexpr char kNewProgramFileName[] = "new_UPDATE.exe";
inline constexpr char kOldProgramFileName[] = "old_UPDATE.exe";
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kProgramFileName[] = "UPDATE";
inline constexpr char kNewProgramFileName[] = "new_UPDATE";
inline constexpr char kOldProgramFileName[] = "old_UPDATE";
inline constexpr char kPathSeparator = '/';
#endif

enum class LaunchOutcome {
    Started,      // verified and started; the dialog ends
    Refused,      // not signed by the running program's publisher; the file has been removed
    Missing,      // there is no downloaded client to start
    StartFailed,  // verified, but the system could not start it; the file stays
};

// Verifies the new client in the current directory against the running program file and, when
// it comes from the same publisher, makes it executable and starts it, detached, with "/e". The
// file is opened once: the signature is checked and the program started through that one
// descriptor, so the bytes started are the bytes checked. (Windows has no start by handle: there
// the file is checked by its path, Authenticode, and then started by that path.)
LaunchOutcome LaunchNewClient();
// The same against a given running program file (tests).
LaunchOutcome LaunchNewClient(const std::string& runningProgramPath);

// The console's way: verifies the new client as LaunchNewClient does, then runs it in the
// foreground with "/e" and `arguments`, waits for it and sets `exitStatus` to its status.
// Started when it ran. `whileRunning` is called with the child's process id once it runs, and
// with 0 when it has ended.
LaunchOutcome RunNewClientInForeground(const std::vector<std::string>& arguments, int& exitStatus);
LaunchOutcome RunNewClientInForeground(const std::string& runningProgramPath,
                                       const std::vector<std::string>& arguments, int& exitStatus,
                                       const std::function<void(pid_t)>& whileRunning);

// Renames the running new client into place: "UPDATE" becomes "old_UPDATE", the running file
// becomes "UPDATE", and "old_UPDATE" is deleted. No rename ever replaces an existing file; a
// failed step leaves the card as it was (the old program restored). Reports nothing.
void CompleteSelfReplacement();
// The same with the program path and the wait given (tests).
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void CompleteSelfReplacement(const std::string& programPath, const SleepFunction& sleep);

}  // namespace kivra
