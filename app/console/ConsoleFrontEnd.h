// `UPDATE --console [ARGS]`: the main dialog's tasks run from a terminal, with the same logic as
// the window: the update job with its hand-offs, change user info, the user manual, batch mode
// and the self-replacement's "e".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kivra::console {

struct ConsoleOptions {
    bool console = false;
    std::optional<std::string> card;
    bool manual = false;
    std::optional<std::string> manualPath;
    bool changeUserInfo = false;
    bool noNews = false;
    bool help = false;
    bool version = false;
    // Everything else, for the documented arguments "b" and "e"; the rest is ignored.
    std::vector<std::u16string> documentArguments;
};

// The options of `arguments` (without the program name); nothing, with `error` set, for a
// known option with an unusable value.
std::optional<ConsoleOptions> ParseConsoleArguments(const std::vector<std::string>& arguments,
                                                    std::string& error);

struct ConsoleRun {
    int status;  // 0 the task reached its successful end, 1 any other end, 2 a usage error
    // The dialog ended while a job's thread still runs: the process must end at once, without
    // tearing down what that thread uses.
    bool jobStillRunning;
};

ConsoleRun RunConsole(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err);

}  // namespace kivra::console
