#include "app/SelfReplacement.h"

#include <thread>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/PublisherCheck.h"

namespace kivra {

// The verified start itself differs per OS (ClientLaunchPosix.cpp, ClientLaunchWindows.cpp).
LaunchOutcome LaunchNewClient() {
    return LaunchNewClient(ProgramPath());
}

LaunchOutcome RunNewClientInForeground(const std::vector<std::string>& arguments, int& exitStatus) {
    return RunNewClientInForeground(ProgramPath(), arguments, exitStatus, [](pid_t) {});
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
