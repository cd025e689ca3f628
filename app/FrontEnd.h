// What the application object needs of a front end: the backend its dialogs run on, how the
// command line reaches the main dialog before it opens, and the exit status once it has ended.
// The console (app/console/) and the window front ends implement it; CKivraApp picks one.
#pragma once

#include "ui/DialogBackend.h"

namespace kivra {

class CCustomCommandLineInfo;
class CKivraDlg;

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    virtual DialogBackend& Backend() = 0;

    // Before the main dialog opens. The window's way, by default: "e" completes the pending
    // self-replacement and starts the update, "b" starts it at once in batch mode; the user does
    // the rest with the dialog's buttons.
    virtual void Prepare(CKivraDlg& dialog, const CCustomCommandLineInfo& commandLine);

    // The main dialog has ended while its job still runs. A front end that can let the job end
    // without anyone to answer it waits for it here, so that nothing is left half-done; the
    // others return at once and the process ends under the job.
    virtual void EndedDuringJob(CKivraDlg& /*dialog*/) {}

    // After the main dialog's modal run: the process's exit status.
    virtual int ExitStatus(CKivraDlg& /*dialog*/) { return 0; }
};

}  // namespace kivra
