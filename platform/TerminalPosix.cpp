/*
 * Answers Terminal.h with POSIX calls: isatty decides whether a stream is a terminal, fstat's
 * device number matches two streams, and TIOCGWINSZ gives the width.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool SameTerminal(std::FILE* a, std::FILE* b) {
    struct stat sa;
    struct stat sb;
    // An equal st_rdev means both descriptors open the same terminal device.
    return IsTerminal(a) && IsTerminal(b) && fstat(fileno(a), &sa) == 0 &&
           fstat(fileno(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

}  // namespace kivra
