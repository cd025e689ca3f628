#include "app/ProgramMain.h"

#include <cstdio>
#include <cstdlib>

#include "app/KivraApp.h"
#include "card/TemporaryFiles.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "net/HttpClient.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace kivra {

int RunProgram(const std::vector<std::string>& arguments) {
    EnsureCurlGlobalInit();  // before any thread starts
    MessageCatalog::SelectLanguage(UserInterfaceLanguage());
    // An interruption removes the unfinished files, then one line says why the run ended.
    StartInterruptHandling([](int signal) {
        std::string line = IsTerminal(stderr) ? "\r\033[K" : "";
        line += Utf16ToUtf8(FormatText(MessageCatalog::GetText(msg::kInterrupted), {signal}));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    });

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
