// update-server's command line: the subcommands, their options and exit codes.
#pragma once

#include <iosfwd>

namespace kivra::server {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs one subcommand. `serve` blocks until SIGINT or SIGTERM.
int RunServerCommandLine(int argc, char** argv, std::istream& in, std::ostream& out,
                         std::ostream& err);

}  // namespace kivra::server
