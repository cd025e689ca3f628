// The UPDATE program: the application object does the rest.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/KivraApp.h"
#include "catalog/MessageCatalog.h"
#include "net/HttpClient.h"

int main(int argc, char** argv) {
    using namespace kivra;
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());

    CKivraApp app;
    app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
    const int status = app.ExitInstance();
    std::fflush(stdout);
    std::fflush(stderr);
    if (app.EndedDuringJob()) {
        std::_Exit(status);  // the job's thread ends with the process
    }
    return status;
}
