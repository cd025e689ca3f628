#include "app/WindowFrontEnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/KivraApp.h"
#include "platform/Text.h"
#include "ui/console/ConsoleFrontEnd.h"
#include "ui/gtk/GtkBackend.h"
#include "ui/gtk/TestScript.h"
#include "update/UpdateJob.h"

namespace kivra {

std::optional<int> RunWindow(const std::vector<std::string>& arguments, std::string& why) {
    std::string error;
    const auto options = console::ParseConsoleArguments(arguments, error);
    if (!options) {
        why = error;
        return std::nullopt;
    }
    if (!gtk::InitialiseGtk(why)) {
        return std::nullopt;
    }
    if (options->card) {
        struct stat st;
        if (stat(options->card->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            chdir(options->card->c_str()) != 0) {
            std::fprintf(stderr, "UPDATE: no card folder %s (see UPDATE --help)\n",
                         options->card->c_str());
            return 2;
        }
    }

    // Both live until the process ends: a job that outlives the window still uses them.
    auto* backend = new gtk::GtkBackend;
    auto* app = new CKivraApp(*backend);
    gtk::StartTestScriptFromEnvironment(*backend);
    app->InitInstance(options->documentArguments);

    if (app->EndedDuringJob()) {
        // Exit, Esc or the window's close during a job: the job stops at its next transfer step
        // and removes its temporary file; what it still asks is answered as cancelled.
        RequestJobStop();
        backend->BeginClosing();
        backend->PumpUntil([app] { return !app->MainWindow()->JobRunning(); });
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);  // the job's thread may still be on its way out
    }
    delete app;
    delete backend;
    return 0;
}

}  // namespace kivra
