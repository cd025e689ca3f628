// Starting the verified new client on Linux: the file is opened once, checked through that
// descriptor and started from it, so what runs is exactly what was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/SelfReplacement.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/PublisherCheck.h"

namespace kivra {

namespace {

// The new client opened once and verified through that descriptor: what is started later is
// exactly the file that was checked, even if someone renames another file into its name
// meanwhile. Closes the descriptor when it goes.
class VerifiedClient {
  public:
    explicit VerifiedClient(const std::string& runningProgramPath) {
        const std::string candidate = kNewProgramFileName;
        // O_NONBLOCK: a FIFO in its place must not hold us; it is refused below.
        fd_ = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0) {
            // A link in its place (O_NOFOLLOW: ELOOP) is refused and removed; nothing else.
            struct stat link {};
            if (::lstat(candidate.c_str(), &link) != 0) {
                outcome_ = LaunchOutcome::Missing;
                return;
            }
            ::unlink(candidate.c_str());
            outcome_ = LaunchOutcome::Refused;
            return;
        }
        // Only a plain file is a downloaded client; its bytes are read through the descriptor.
        const std::string opened = "/proc/self/fd/" + std::to_string(fd_);
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || runningProgramPath.empty() ||
            !SameSigner(opened, runningProgramPath)) {
            ::unlink(candidate.c_str());
            outcome_ = LaunchOutcome::Refused;
            return;
        }
        // Downloaded files arrive without execute bits; give them where reading is allowed.
        ::fchmod(fd_, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
        outcome_ = LaunchOutcome::Started;
    }
    ~VerifiedClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    VerifiedClient(const VerifiedClient&) = delete;
    VerifiedClient& operator=(const VerifiedClient&) = delete;

    // Started when the client may be started; Missing or Refused otherwise.
    LaunchOutcome outcome() const { return outcome_; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    LaunchOutcome outcome_ = LaunchOutcome::Missing;
};

}  // namespace

LaunchOutcome LaunchNewClient(const std::string& runningProgramPath) {
    VerifiedClient client(runningProgramPath);
    if (client.outcome() != LaunchOutcome::Started) {
        return client.outcome();
    }
    if (!StartDetachedProcess(client.fd(), std::string("./") + kNewProgramFileName, {"/e"})) {
        return LaunchOutcome::StartFailed;
    }
    return LaunchOutcome::Started;
}

LaunchOutcome RunNewClientInForeground(const std::string& runningProgramPath,
                                       const std::vector<std::string>& arguments, int& exitStatus,
                                       const std::function<void(pid_t)>& whileRunning) {
    VerifiedClient client(runningProgramPath);
    if (client.outcome() != LaunchOutcome::Started) {
        return client.outcome();
    }
    std::vector<std::string> all = {"/e"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t child =
        StartChildProcess(client.fd(), std::string("./") + kNewProgramFileName, all);
    if (child < 0) {
        return LaunchOutcome::StartFailed;
    }
    whileRunning(child);
    exitStatus = WaitForChildProcess(child);
    whileRunning(0);
    return LaunchOutcome::Started;
}

}  // namespace kivra
