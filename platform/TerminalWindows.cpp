#include "platform/Terminal.h"

#include <windows.h>

#include <io.h>

namespace kivra {

namespace {

HANDLE ConsoleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// _isatty also says yes for the NUL device; a console has a console mode.
bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return _isatty(_fileno(stream)) != 0 && GetConsoleMode(ConsoleOf(stream), &mode) != 0;
}

// Every console handle of a process writes to the one console it has.
bool SameTerminal(std::FILE* a, std::FILE* b) {
    return IsTerminal(a) && IsTerminal(b);
}

size_t TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!IsTerminal(stream) || !GetConsoleScreenBufferInfo(ConsoleOf(stream), &info)) {
        return 0;
    }
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace kivra
