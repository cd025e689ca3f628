#include "app/SelfReplacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/CodeSignature.h"
#include "platform/Process.h"

namespace kivra {

namespace {

// Renames without ever replacing an existing target. renameat2 does it in one step; on file
// systems without it, a hard link fails on an existing name the same way; on those without hard
// links either (FAT, the card's usual format) we check first, which is as good as it gets there.
bool RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) {
            return true;
        }
        ::unlink(to);
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    struct stat st {};
    if (::lstat(to, &st) == 0 || errno != ENOENT) {
        return false;
    }
    return ::rename(from, to) == 0;
}

}  // namespace

LaunchOutcome LaunchNewClient() {
    return LaunchNewClient(ProgramPath());
}

LaunchOutcome LaunchNewClient(const std::string& runningProgramPath) {
    const std::string candidate = kNewProgramFileName;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
        return LaunchOutcome::Missing;
    }
    // Only a plain file is a downloaded client; a link could point anywhere.
    if (!S_ISREG(st.st_mode) || runningProgramPath.empty() ||
        !SameSigner(candidate, runningProgramPath)) {
        ::unlink(candidate.c_str());
        return LaunchOutcome::Refused;
    }
    // Downloaded files arrive without execute bits; give them where reading is allowed.
    ::chmod(candidate.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
    if (!StartDetachedProcess("./" + candidate, {"/e"})) {
        return LaunchOutcome::StartFailed;
    }
    return LaunchOutcome::Started;
}

void CompleteSelfReplacement() {
    CompleteSelfReplacement(ProgramPath(),
                            [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
}

void CompleteSelfReplacement(const std::string& programPath, const SleepFunction& sleep) {
    if (programPath.size() < 10) {
        return;
    }
    const size_t separator = programPath.rfind(kPathSeparator);
    const std::string running =
        separator == std::string::npos ? programPath : programPath.substr(separator + 1);
    if (running == kProgramFileName) {
        return;  // already runs under its own name
    }
    // Give the first process time to end and release the old program file.
    sleep(std::chrono::milliseconds(500));
    if (!RenameNoReplace(kProgramFileName, kOldProgramFileName)) {
        return;
    }
    if (!RenameNoReplace(running.c_str(), kProgramFileName)) {
        RenameNoReplace(kOldProgramFileName, kProgramFileName);
        return;
    }
    ::unlink(kOldProgramFileName);
}

}  // namespace kivra
