// Whether a stream is a terminal, and how wide it is, for the console front end.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kivra {

bool IsTerminal(std::FILE* stream);

// The terminal's width in columns; 0 when `stream` is no terminal or the width is not known.
size_t TerminalColumns(std::FILE* stream);

}  // namespace kivra
