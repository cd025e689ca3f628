#include "app/KivraApp.h"

#include <filesystem>
#include <system_error>

#include "app/CustomCommandLineInfo.h"
#include "app/WindowFrontEnd.h"
#include "app/console/ConsoleFrontEnd.h"
#include "platform/Display.h"
#include "res/Version.h"

namespace kivra {

namespace {

// A backend the caller owns, started the window's way.
class GivenFrontEnd : public FrontEnd {
  public:
    explicit GivenFrontEnd(DialogBackend& backend) : backend_(backend) {}
    DialogBackend& Backend() override { return backend_; }

  private:
    DialogBackend& backend_;
};

}  // namespace

CKivraApp::CKivraApp(FILE* in, FILE* out, FILE* err) : in_(in), out_(out), err_(err) {}

CKivraApp::CKivraApp(DialogBackend& backend)
    : in_(stdin), out_(stdout), err_(stderr), givenBackend_(&backend) {}

CKivraApp::~CKivraApp() {
    if (endedDuringJob_) {
        // The job's thread still posts to the dialog and its backend; they go with the process.
        (void)dialog_.release();
        (void)frontEnd_.release();
    }
}

std::unique_ptr<CKivraDlg> CKivraApp::MakeMainDialog(DialogBackend& backend) {
    return std::make_unique<CKivraDlg>(backend);
}

int CKivraApp::UsageError(const std::string& text) {
    // One line, so a script can show it as it stands.
    std::fprintf(err_, "UPDATE: %s (see UPDATE --help)\n", text.c_str());
    std::fflush(err_);
    return 2;
}

std::unique_ptr<FrontEnd> CKivraApp::MakeFrontEnd(const CCustomCommandLineInfo& commandLine,
                                                  const std::string& invocationDir) {
    if (givenBackend_ != nullptr) {
        return std::make_unique<GivenFrontEnd>(*givenBackend_);
    }
    if (!commandLine.console && DisplayAvailable()) {
        std::string why;
        if (std::unique_ptr<FrontEnd> window = MakeWindowFrontEnd(why)) {
            return window;
        }
        std::fprintf(err_, "UPDATE: %s; running in the terminal\n", why.c_str());
    }
    return std::make_unique<console::ConsoleFrontEnd>(in_, out_, err_, invocationDir);
}

bool CKivraApp::InitInstance(const std::vector<std::string>& arguments) {
    CCustomCommandLineInfo commandLine;
    ParseCommandLine(commandLine, arguments);
    if (!commandLine.error.empty()) {
        exitCode_ = UsageError(commandLine.error);
        return false;
    }
    if (commandLine.help) {
        std::fputs(kCommandLineUsage, out_);
        std::fflush(out_);
        exitCode_ = 0;
        return false;
    }
    if (commandLine.version) {
        std::fprintf(out_, "UPDATE %s\n", kVersionAscii);
        std::fflush(out_);
        exitCode_ = 0;
        return false;
    }

    // The card is the current directory: the one the program was started in, or --card.
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string invocationDir = fs::current_path(ec).string();
    if (commandLine.card) {
        const fs::path card = fs::u8path(*commandLine.card);
        if (!fs::is_directory(card, ec)) {
            exitCode_ = UsageError("no card folder " + *commandLine.card);
            return false;
        }
        fs::current_path(card, ec);
        if (ec) {
            exitCode_ = UsageError("cannot enter the card folder " + *commandLine.card);
            return false;
        }
    }

    // Common controls and the rich-edit class need no registration here: each backend realises
    // every control kind of the templates.
    frontEnd_ = MakeFrontEnd(commandLine, invocationDir);
    dialog_ = MakeMainDialog(frontEnd_->Backend());
    frontEnd_->Prepare(*dialog_, commandLine);

    dialog_->DoModal();
    if (dialog_->JobRunning()) {
        frontEnd_->EndedDuringJob(*dialog_);
    }
    exitCode_ = frontEnd_->ExitStatus(*dialog_);
    endedDuringJob_ = dialog_->JobRunning();
    if (!endedDuringJob_) {
        dialog_.reset();
    }
    return false;
}

}  // namespace kivra
