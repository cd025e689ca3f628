// The server's settings file (DATA/server.conf): lines of `key = value`, '#' starts a comment.
// The same keys name the settings that `serve` takes on its command line, and both go through
// one table of checks, so a value means the same wherever it is given.
#pragma once

#include "server/UpdateServer.h"

#include <string>
#include <string_view>
#include <vector>

namespace kivra::server {

struct ConfigProblem {
    int line = 0;  // 0 when the problem is not on one line
    std::string message;
};

// Sets one setting; an error message when the key is unknown or the value does not fit.
std::string ApplySetting(std::string_view key, std::string_view value, ServerOptions* options);

// Applies every line of `text`; each mistake is listed with its line, and the settings of the
// lines that are right are applied.
std::vector<ConfigProblem> ApplyConfig(std::string_view text, ServerOptions* options);

// Every key, in the order --help lists them.
std::vector<const char*> ConfigKeys();

// The keys with a line of explanation each, for --help.
const char* ConfigKeysHelp();

}  // namespace kivra::server
