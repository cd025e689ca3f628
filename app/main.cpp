// The UPDATE program: the application object does the rest.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/KivraApp.h"
#include "card/TemporaryFiles.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "net/HttpClient.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    using namespace kivra;
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());
    // SIGINT, SIGTERM, SIGHUP: the unfinished files go, then one line says why the run ended.
    StartInterruptHandling([](int signal) {
        std::string line = isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
        line += Utf16ToUtf8(FormatText(MessageCatalog::GetText(msg::kInterrupted), {signal}));
        line += '\n';
        (void)!write(STDERR_FILENO, line.data(), line.size());
    });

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
