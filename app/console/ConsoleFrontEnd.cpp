#include "app/console/ConsoleFrontEnd.h"

#include <algorithm>
#include <memory>

#include "app/CustomCommandLineInfo.h"
#include "app/KivraDlg.h"
#include "app/console/ConsolePresenters.h"
#include "catalog/MessageCatalog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "res/Version.h"
#include "ui/console/ConsoleBackend.h"
#include "ui/console/ConsoleIo.h"

namespace kivra::console {

namespace {
constexpr char kUsage[] =
    "Usage: UPDATE [--console] [--card DIR] [--manual[=PATH] | --change-user-info] [--no-news]\n"
    "              [b] [e]\n"
    "Brings the tool's SD card up to date from the update server.\n"
    "\n"
    "  --console           run in the terminal (also when no display is available)\n"
    "  --card DIR          the card's root folder (default: the current directory)\n"
    "  --manual[=PATH]     download the user manual instead of updating; without PATH the\n"
    "                      file name is read from standard input\n"
    "  --change-user-info  register the tool's owner, or change the registered details\n"
    "  --no-news           do not ask for update news\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "  b                   batch mode: run the update unattended\n"
    "  e                   complete a pending self-replacement first\n"
    "\n"
    "Exit status: 0 when the task succeeded, 1 otherwise, 2 for a usage error.\n"
    "The server is UPDATE_SERVER_URL when set.\n";

enum class Task { Update, Manual, ChangeUserInfo };

// Everything a job's thread may still touch; kept alive past the run when a job outlives it.
struct Session {
    Session(FILE* in, FILE* out, FILE* err) : io(in, out, err), backend(io) {}
    ConsoleIo io;
    ConsoleBackend backend;
    std::unique_ptr<CKivraDlg> dialog;
};

}  // namespace

std::optional<ConsoleOptions> ParseConsoleArguments(const std::vector<std::string>& arguments,
                                                    std::string& error) {
    ConsoleOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--console") {
            options.console = true;
        } else if (a == "--card") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = "--card needs a folder";
                return std::nullopt;
            }
            options.card = arguments[++i];
        } else if (a.starts_with("--card=")) {
            options.card = a.substr(7);
            if (options.card->empty()) {
                error = "--card needs a folder";
                return std::nullopt;
            }
        } else if (a == "--manual") {
            options.manual = true;
        } else if (a.starts_with("--manual=")) {
            options.manual = true;
            options.manualPath = a.substr(9);
            if (options.manualPath->empty()) {
                error = "--manual= needs a file name";
                return std::nullopt;
            }
        } else if (a == "--change-user-info") {
            options.changeUserInfo = true;
        } else if (a == "--no-news") {
            options.noNews = true;
        } else if (a == "--help") {
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else {
            options.documentArguments.push_back(Utf8ToUtf16(a));
        }
    }
    return options;
}

ConsoleRun RunConsole(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err) {
    std::string error;
    const auto options = ParseConsoleArguments(arguments, error);
    auto usageError = [err](const std::string& text) {
        // One line, so a script can show it as it stands.
        std::fprintf(err, "UPDATE: %s (see UPDATE --help)\n", text.c_str());
        std::fflush(err);
        return ConsoleRun{2, false};
    };
    if (!options) {
        return usageError(error);
    }
    if (options->help) {
        std::fputs(kUsage, out);
        std::fflush(out);
        return {0, false};
    }
    if (options->version) {
        std::fprintf(out, "UPDATE %s\n", kVersionAscii);
        std::fflush(out);
        return {0, false};
    }

    const std::string invocationDir = CurrentDirectory();
    if (options->card) {
        if (GetPathKind(ResolvedPath(*options->card)) != PathKind::Folder) {
            return usageError("no card folder " + *options->card);
        }
        if (!ChangeDirectory(*options->card)) {
            return usageError("cannot enter the card folder " + *options->card);
        }
    }

    CCustomCommandLineInfo commandLine;
    ParseCommandLine(commandLine, options->documentArguments);
    const Task task = options->manual           ? Task::Manual
                      : options->changeUserInfo ? Task::ChangeUserInfo
                                                : Task::Update;
    const bool batch = task == Task::Update && commandLine.bFlag;

    auto session = std::make_unique<Session>(in, out, err);
    ConsoleBackend& backend = session->backend;
    ConsoleIo& io = session->io;
    backend.SetSavePath(options->manualPath, invocationDir);
    backend.SetPresenter(IDD_AGREEMENT, [&io](CDialog& d) { PresentAgreement(io, d); });
    backend.SetPresenter(IDD_REGISTRATION, [&io](CDialog& d) { PresentRegistration(io, d); });

    session->dialog = std::make_unique<CKivraDlg>(backend);
    CKivraDlg& dialog = *session->dialog;
    dialog.SetRelaunch(commandLine.eFlag);  // completed in the dialog's initialisation
    dialog.SetBatch(batch);

    // No buttons to wait for: the task runs as soon as the dialog is open.
    backend.SetPresenter(IDD_KIVRA_DIALOG, [&](CDialog&) {
        if (options->noNews) {
            dialog.GetDlgItem(kivra_dlg::IDC_NOTIFY)->SetCheck(BST_UNCHECKED);
        }
        const int button = task == Task::Manual           ? kivra_dlg::IDC_DOWNLOAD_MANUAL
                           : task == Task::ChangeUserInfo ? kivra_dlg::IDC_CHANGE_USER_INFO
                                                          : kivra_dlg::IDC_START_UPDATE;
        dialog.Click(button);
        backend.PumpUntil([&] { return !dialog.JobRunning() || !dialog.IsOpen(); });
        if (dialog.IsOpen()) {
            dialog.EndDialog(0);
        }
    });
    dialog.DoModal();

    int status = 1;
    const auto boxes = backend.Boxes();
    switch (task) {
        case Task::Update:
            // "Update complete" or "up to date", also in batch mode where neither is shown.
            status =
                !dialog.JobRunning() && (dialog.LastUpdateOutcome() == UpdateOutcome::UpToDate ||
                                         dialog.LastUpdateOutcome() == UpdateOutcome::Updated)
                    ? 0
                    : 1;
            break;
        case Task::Manual:
            if (auto saved = backend.SavedPath(); saved && saved->first == boxes.size()) {
                io.OutLine(saved->second);
                status = 0;
            }
            break;
        case Task::ChangeUserInfo:
            status = dialog.LastChangeUserInfoAccepted() ? 0 : 1;
            break;
    }
    const bool running = dialog.JobRunning();
    if (running) {
        (void)session.release();  // the job's thread still posts to the dialog
    }
    return {status, running};
}

}  // namespace kivra::console
