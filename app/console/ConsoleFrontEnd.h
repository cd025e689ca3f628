// The terminal front end (`UPDATE --console [ARGS]`, or no display): the main dialog's tasks
// run from a terminal with the same logic as the window — the update job with its hand-offs,
// change user info, the user manual, batch mode and the self-replacement's "e". There are no
// buttons to wait for: the task the command line names runs as soon as the dialog is open.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/FrontEnd.h"
#include "ui/console/ConsoleBackend.h"
#include "ui/console/ConsoleIo.h"

namespace kivra::console {

class ConsoleFrontEnd : public FrontEnd {
  public:
    // `invocationDir`: where the program was started, for a manual path given relative to it.
    ConsoleFrontEnd(FILE* in, FILE* out, FILE* err, std::string invocationDir);

    DialogBackend& Backend() override { return backend_; }
    void Prepare(CKivraDlg& dialog, const CCustomCommandLineInfo& commandLine) override;
    // 0 when the task reached its successful end: for the update "Update complete" or "up to
    // date" (also in batch mode, where neither is shown), for the manual the file saved (its
    // path is printed), for change user info the registration accepted. 1 otherwise.
    int ExitStatus(CKivraDlg& dialog) override;

  private:
    enum class Task { Update, Manual, ChangeUserInfo };

    const std::string invocationDir_;
    ConsoleIo io_;
    ConsoleBackend backend_;
    Task task_ = Task::Update;
    std::optional<int> clientStatus_;  // the new client's status, once it ran in our place
};

}  // namespace kivra::console
