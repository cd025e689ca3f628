#include "app/ProgramMain.h"

#include <cstdio>
#include <cstdlib>

#include "app/console/ConsoleFrontEnd.h"
#include "catalog/MessageCatalog.h"
#include "net/HttpClient.h"

namespace kivra {

int RunProgram(const std::vector<std::string>& arguments, bool haveDisplay, WindowFrontEnd window) {
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());

    bool console = !haveDisplay;
    bool helpOrVersion = false;
    for (const std::string& a : arguments) {
        console = console || a == "--console";
        helpOrVersion = helpOrVersion || a == "--help" || a == "--version";
    }
    if (!console && !helpOrVersion && window != nullptr) {
        return window(arguments);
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

}  // namespace kivra
