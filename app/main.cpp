// The UPDATE program. Until the window front end is built, every run uses the terminal.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console/ConsoleFrontEnd.h"
#include "catalog/MessageCatalog.h"
#include "net/HttpClient.h"

int main(int argc, char** argv) {
    using namespace kivra;
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());

    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool console = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    bool helpOrVersion = false;
    for (const std::string& a : arguments) {
        console = console || a == "--console";
        helpOrVersion = helpOrVersion || a == "--help" || a == "--version";
    }
    if (!console && !helpOrVersion) {
        std::fputs("UPDATE: the window is not built yet; running in the terminal\n", stderr);
    }

    const console::ConsoleRun run = console::RunConsole(arguments, stdin, stdout, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (run.jobStillRunning) {
        std::_Exit(run.status);  // the job's thread ends with the process
    }
    return run.status;
}
