// Starting the verified new client on Windows: checked by its path, then started detached.
#include "app/SelfReplacement.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/PublisherCheck.h"

namespace kivra {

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

// The console's foreground run is not built for Windows yet: the client starts detached, as from
// the window, and the console ends as it did before.
LaunchOutcome RunNewClientInForeground(const std::string& runningProgramPath,
                                       const std::vector<std::string>&, int& exitStatus,
                                       const std::function<void(pid_t)>&) {
    exitStatus = 1;
    return LaunchNewClient(runningProgramPath);
}

}  // namespace kivra
