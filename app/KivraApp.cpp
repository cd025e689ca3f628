#include "app/KivraApp.h"

#include "app/CustomCommandLineInfo.h"

namespace kivra {

CKivraApp::CKivraApp(DialogBackend& backend) : backend_(backend) {}

CKivraApp::~CKivraApp() {
    if (endedDuringJob_) {
        // The job's thread still posts to the dialog; it goes with the process.
        (void)dialog_.release();
    }
}

std::unique_ptr<CKivraDlg> CKivraApp::MakeMainDialog(DialogBackend& backend) {
    return std::make_unique<CKivraDlg>(backend);
}

bool CKivraApp::InitInstance(const std::vector<std::u16string>& arguments) {
    // Common controls and the rich-edit class need no registration here: each backend realises
    // every control kind of the templates.
    dialog_ = MakeMainDialog(backend_);

    CCustomCommandLineInfo commandLine;
    ParseCommandLine(commandLine, arguments);
    if (commandLine.eFlag) {
        dialog_->SetRelaunch(true);
        dialog_->SetAutoStart(true);
    }
    if (commandLine.bFlag) {
        dialog_->SetAutoStart(true);
        dialog_->SetBatch(true);
    }

    dialog_->DoModal();
    endedDuringJob_ = dialog_->JobRunning();
    if (!endedDuringJob_) {
        dialog_.reset();
    }
    return false;
}

}  // namespace kivra
