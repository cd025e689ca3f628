// The application object: builds the main dialog, reads the command line into it and runs it
// modally; when the dialog ends, the process ends. There is no other message loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/KivraDlg.h"

namespace kivra {

class DialogBackend;

class CKivraApp {
  public:
    explicit CKivraApp(DialogBackend& backend);
    virtual ~CKivraApp();

    // Runs the main dialog with the command line's arguments (without the program name).
    // Returns false, as the framework expects, so that no message loop follows.
    bool InitInstance(const std::vector<std::u16string>& arguments);

    // The main dialog while it exists.
    CKivraDlg* MainWindow() const { return dialog_.get(); }
    // Whether the dialog ended while a job was still running: the process must then end without
    // tearing down what the job's thread still uses.
    bool EndedDuringJob() const { return endedDuringJob_; }

  protected:
    virtual std::unique_ptr<CKivraDlg> MakeMainDialog(DialogBackend& backend);

  private:
    DialogBackend& backend_;
    std::unique_ptr<CKivraDlg> dialog_;
    bool endedDuringJob_ = false;
};

}  // namespace kivra
