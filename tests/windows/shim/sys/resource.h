// Windows has no per-process file-size limit, which some shared suites use to fake a full card.
// These stand-ins let those suites compile; the cases that need the limit are left out of the
// Windows run by name (tests/windows/CMakeLists.txt).
#pragma once

#include <cerrno>
#include <csignal>

struct rlimit {
    unsigned long long rlim_cur;
    unsigned long long rlim_max;
};
inline constexpr int RLIMIT_FSIZE = 1;
#ifndef SIGXFSZ
#define SIGXFSZ SIGTERM  // only ever ignored by those cases
#endif

inline int getrlimit(int, rlimit*) {
    errno = ENOSYS;
    return -1;
}
inline int setrlimit(int, const rlimit*) {
    errno = ENOSYS;
    return -1;
}
