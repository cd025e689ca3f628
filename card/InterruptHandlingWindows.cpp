// Ctrl+C, Ctrl+Break and a closed console end the run through the console's control handler,
// which Windows calls on a thread of its own.
#include <windows.h>

#include <csignal>

#include "card/InterruptHandling.h"
#include "card/TemporaryFiles.h"

namespace kivra {

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            EndRunInterrupted(SIGINT);
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            EndRunInterrupted(SIGTERM);
        default:
            return FALSE;
    }
}

}  // namespace

void StartInterruptHandling(std::function<void(int)> announce) {
    SetInterruptAnnouncement(std::move(announce));
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace kivra
