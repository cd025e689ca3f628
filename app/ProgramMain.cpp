#include "app/ProgramMain.h"

#include <cstdio>
#include <cstdlib>

#include "app/KivraApp.h"
#include "catalog/MessageCatalog.h"
#include "net/HttpClient.h"

namespace kivra {

int RunProgram(const std::vector<std::string>& arguments) {
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());

    CKivraApp app;
    app.InitInstance(arguments);
    const int status = app.ExitInstance();
    std::fflush(stdout);
    std::fflush(stderr);
    if (app.EndedDuringJob()) {
        std::_Exit(status);  // the job's thread ends with the process
    }
    return status;
}

}  // namespace kivra
