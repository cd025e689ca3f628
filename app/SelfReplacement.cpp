#include "app/SelfReplacement.h"

#include <thread>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/PublisherCheck.h"

namespace kivra {

LaunchOutcome LaunchNewClient() {
    return LaunchNewClient(ProgramPath());
}

LaunchOutcome LaunchNewClient(const std::string& runningProgramPath) {
    const std::string candidate = kNewProgramFileName;
    const PathKind kind = GetPathKind(candidate);
    if (kind == PathKind::Missing) {
        return LaunchOutcome::Missing;
    }
    // Only a plain file is a downloaded client; a link could point anywhere.
    if (kind != PathKind::File || runningProgramPath.empty() ||
        !SameSigner(candidate, runningProgramPath)) {
        RemoveFile(candidate);
        return LaunchOutcome::Refused;
    }
    // Downloaded files arrive without execute bits; give them where reading is allowed.
    MakeRunnable(candidate);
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
    if (!RenameNoReplace(running, kProgramFileName)) {
        RenameNoReplace(kOldProgramFileName, kProgramFileName);
        return;
    }
    RemoveFile(kOldProgramFileName);
}

}  // namespace kivra
