// The UPDATE program: the window on a desktop, the terminal front end with --console or when
// no window can be opened.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/MessageCatalog.h"
#include "net/HttpClient.h"
#include "ui/console/ConsoleFrontEnd.h"
#ifdef KIVRA_HAVE_GTK
#include "app/WindowFrontEnd.h"
#endif

int main(int argc, char** argv) {
    using namespace kivra;
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool haveDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                             (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    bool console = !haveDisplay;
    bool terminalOnly = false;  // what only the terminal front end answers
    for (const std::string& a : arguments) {
        console = console || a == "--console";
        terminalOnly = terminalOnly || a == "--help" || a == "--version";
    }
    std::string error;
    terminalOnly = terminalOnly || !console::ParseConsoleArguments(arguments, error);

    if (!console && !terminalOnly) {
        std::string why;
#ifdef KIVRA_HAVE_GTK
        if (const auto status = RunWindow(arguments, why)) {
            return *status;
        }
#else
        why = "this build has no window";
#endif
        std::fprintf(stderr, "UPDATE: %s; running in the terminal\n", why.c_str());
    }

    const console::ConsoleRun run = console::RunConsole(arguments, stdin, stdout, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (run.jobStillRunning) {
        std::_Exit(run.status);  // the job's thread ends with the process
    }
    return run.status;
}
