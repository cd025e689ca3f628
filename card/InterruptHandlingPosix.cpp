// SIGINT, SIGTERM and SIGHUP end the run through one thread that waits for them, so the clean-up
// runs as ordinary code, not in a signal handler.
#include <signal.h>

#include <thread>

#include "card/InterruptHandling.h"
#include "card/TemporaryFiles.h"

namespace kivra {

void StartInterruptHandling(std::function<void(int)> announce) {
    SetInterruptAnnouncement(std::move(announce));
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) {
                continue;
            }
            if (const pid_t child = InterruptForwardTarget(); child > 0) {
                kill(child, signal);
                continue;
            }
            EndRunInterrupted(signal);
        }
    }).detach();
}

}  // namespace kivra
