// Whether a stream is a terminal, and how wide it is, for the console front end.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kivra {

bool IsTerminal(std::FILE* stream);

// Whether both streams are the same terminal, so that what one writes lands among the other's
// lines.
bool SameTerminal(std::FILE* a, std::FILE* b);

// The terminal's width in columns; 0 when `stream` is no terminal or the width is not known.
size_t TerminalColumns(std::FILE* stream);

}  // namespace kivra
