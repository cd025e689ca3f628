#include "app/console/ConsoleFrontEnd.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/CustomCommandLineInfo.h"
#include "app/KivraDlg.h"
#include "app/SelfReplacement.h"
#include "app/console/ConsolePresenters.h"
#include "card/TemporaryFiles.h"
#include "platform/Process.h"

namespace kivra::console {

ConsoleFrontEnd::ConsoleFrontEnd(FILE* in, FILE* out, FILE* err, std::string invocationDir)
    : invocationDir_(std::move(invocationDir)), io_(in, out, err), backend_(io_) {
    if (InterruptHandlingStarted()) {
        // A reader that went away (UPDATE --console b | head) ends the run as an interruption
        // does: the unfinished file goes, the card stays as it was.
        io_.SetOutputLostHandler([] { EndRunInterrupted(kOutputLostSignal); });
    }
}

void ConsoleFrontEnd::Prepare(CKivraDlg& dialog, const CCustomCommandLineInfo& commandLine) {
    task_ = commandLine.manual           ? Task::Manual
            : commandLine.changeUserInfo ? Task::ChangeUserInfo
                                         : Task::Update;

    backend_.SetSavePath(commandLine.manualPath, invocationDir_);
    backend_.SetPresenter(IDD_AGREEMENT, [this](CDialog& d) { PresentAgreement(io_, d); });
    backend_.SetPresenter(IDD_REGISTRATION, [this](CDialog& d) { PresentRegistration(io_, d); });

    dialog.SetRelaunch(commandLine.eFlag);  // completed in the dialog's initialisation
    dialog.SetBatch(task_ == Task::Update && commandLine.bFlag);

    // A verified new client runs here in the foreground, on this terminal, with "/e" and this
    // run's own options; its status becomes ours.
    std::vector<std::string> clientArguments = {"--console"};
    if (task_ == Task::Update && commandLine.bFlag) {
        clientArguments.push_back("b");
    }
    if (commandLine.noNews) {
        clientArguments.push_back("--no-news");
    }
    std::error_code ec;
    const std::string card = std::filesystem::current_path(ec).string();
    if (!ec) {
        clientArguments.insert(clientArguments.end(), {"--card", card});
    }
    dialog.SetClientLauncher([this, clientArguments] {
        io_.FinishOutput();
        int status = 1;
        const LaunchOutcome outcome =
            RunNewClientInForeground(ProgramPath(), clientArguments, status, ForwardInterruptsTo);
        if (outcome == LaunchOutcome::Started) {
            clientStatus_ = status;
        }
        return outcome;
    });

    const bool noNews = commandLine.noNews;
    backend_.SetPresenter(IDD_KIVRA_DIALOG, [this, &dialog, noNews](CDialog&) {
        if (noNews) {
            dialog.GetDlgItem(kivra_dlg::IDC_NOTIFY)->SetCheck(BST_UNCHECKED);
        }
        const int button = task_ == Task::Manual           ? kivra_dlg::IDC_DOWNLOAD_MANUAL
                           : task_ == Task::ChangeUserInfo ? kivra_dlg::IDC_CHANGE_USER_INFO
                                                           : kivra_dlg::IDC_START_UPDATE;
        dialog.Click(button);
        backend_.PumpUntil([&] { return !dialog.JobRunning() || !dialog.IsOpen(); });
        if (dialog.IsOpen()) {
            dialog.EndDialog(0);
        }
    });
}

int ConsoleFrontEnd::ExitStatus(CKivraDlg& dialog) {
    io_.FinishOutput();
    if (clientStatus_) {
        return *clientStatus_;  // the new client did the rest
    }
    switch (task_) {
        case Task::Update:
            return !dialog.JobRunning() && (dialog.LastUpdateOutcome() == UpdateOutcome::UpToDate ||
                                            dialog.LastUpdateOutcome() == UpdateOutcome::Updated)
                       ? 0
                       : 1;
        case Task::Manual:
            // Saved, and no message box (a failed save) came after the save dialog.
            if (auto saved = backend_.SavedPath();
                saved && saved->first == backend_.Boxes().size()) {
                io_.OutLine(saved->second);
                return 0;
            }
            return 1;
        case Task::ChangeUserInfo:
            return dialog.LastChangeUserInfoAccepted() ? 0 : 1;
    }
    return 1;
}

}  // namespace kivra::console
