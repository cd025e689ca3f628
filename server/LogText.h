// Text from outside (paths, serial numbers, addresses, error messages) on its way into a log
// line: printable ASCII stays, every other byte becomes \xNN, so no input can start a line of
// its own or reach a terminal as a control sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivra::server {

// At most `limit` input bytes are kept; a longer text ends in "...".
std::string LogSafe(std::string_view text, size_t limit = 200);

// A whole line on its way out: every byte outside printable ASCII becomes \xNN (backslashes
// already in it stay, so parts escaped by LogSafe are not escaped twice). The last guard, for
// text a caller forgot to pass through LogSafe.
std::string LogLine(std::string_view line);

}  // namespace kivra::server
