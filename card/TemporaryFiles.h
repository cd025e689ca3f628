// The temporary files the utility has open on the card, so that an interruption can remove them,
// and the removal of those that a killed run left behind.
//
// A temporary file is created and registered, and renamed or removed and unregistered, under
// one lock; the run ends under that same lock. So an interruption never finds a file half way:
// it is either still a temporary file, removed, or complete under its real name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/FileSystem.h"

namespace kivra {

// Held around the creation and the rename or removal of a registered temporary file.
std::unique_lock<std::recursive_mutex> LockTemporaryFiles();

// The prefix of a download's temporary file in the card's root, named before its target is.
inline constexpr char kCardRootTemporaryPrefix[] = ".~download.";

// Creates and registers a temporary file named `prefix` and six letters nobody can guess (nothing
// already there, a file or a link, is ever opened), with `mode` or (0) the mode an ordinary new
// file gets; sets `path`. False when none can be created.
bool CreateTemporaryFile(const std::string& prefix, uint32_t mode, NewFile& file,
                         std::string& path);
// Closes and removes a temporary file made by CreateTemporaryFile and unregisters it; clears
// `path`.
void RemoveTemporaryFile(NewFile& file, std::string& path);
// `path` relative to the current directory or absolute; kept as an absolute path, since a task
// may change the current directory later.
void RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(const std::string& path);

// Ends the process at once: removes every registered temporary file, calls the announcement
// given to StartInterruptHandling (one line on standard error) and exits with 128 + `signal`.
// Also for a run whose standard output has gone (SIGPIPE's number).
[[noreturn]] void EndRunInterrupted(int signal);
// The number a run whose standard output has gone ends with: SIGPIPE's on Linux, and the same on
// Windows, which has no such signal.
inline constexpr int kOutputLostSignal = 13;

// Ignores SIGPIPE (a write to a closed pipe fails instead), blocks SIGINT, SIGTERM and SIGHUP in
// the calling thread and in every thread it starts later, and starts a thread that waits for
// them and calls EndRunInterrupted. Call once, before any other thread starts.
void StartInterruptHandling(std::function<void(int signal)> announce);
// While a child program runs in the foreground in our place (`child` > 0), an interruption is
// passed on to it instead of ending our run; we then end with the child's status. 0 stops that.
void ForwardInterruptsTo(pid_t child);

// Whether StartInterruptHandling ran: only then does a lost standard output end the run.
bool InterruptHandlingStarted();

// The name pattern of the utility's temporary files: ".~" NAME "." and six letters or digits.
bool IsTemporaryFileName(const std::string& name);
// Removes, from the current directory only, the regular files whose names have that pattern
// (never through a link, never a folder). Returns how many went.
int RemoveLeftoverTemporaries();

}  // namespace kivra
