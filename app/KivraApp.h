// The application object: reads the command line, enters the card's folder, picks the front end
// (a window when a display is present and this build has one, else the terminal), builds the
// main dialog and runs it modally; when the dialog ends, the process ends. There is no other
// message loop and no other way in.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "app/KivraDlg.h"

namespace kivra {

class CCustomCommandLineInfo;
class DialogBackend;

class CKivraApp {
  public:
    // The program: usage errors, --help and --version and the terminal use these streams.
    CKivraApp(FILE* in = stdin, FILE* out = stdout, FILE* err = stderr);
    // Every dialog runs on `backend`, which the caller keeps (tests).
    explicit CKivraApp(DialogBackend& backend);
    virtual ~CKivraApp();
    CKivraApp(const CKivraApp&) = delete;
    CKivraApp& operator=(const CKivraApp&) = delete;

    // Runs the program with the command line's arguments (UTF-8, without the program name).
    // Returns false, as the framework expects, so that no message loop follows.
    bool InitInstance(const std::vector<std::string>& arguments);
    // The process's exit status: 0 when the task reached its successful end, 1 for any other
    // end, 2 for a usage error.
    int ExitInstance() const { return exitCode_; }

    // The main dialog while it exists.
    CKivraDlg* MainWindow() const { return dialog_.get(); }
    // Whether the dialog ended while a job was still running: the process must then end without
    // tearing down what the job's thread still uses.
    bool EndedDuringJob() const { return endedDuringJob_; }

  protected:
    virtual std::unique_ptr<CKivraDlg> MakeMainDialog(DialogBackend& backend);

  private:
    // The front end for this run; `invocationDir` is where the program was started.
    std::unique_ptr<FrontEnd> MakeFrontEnd(const CCustomCommandLineInfo& commandLine,
                                           const std::string& invocationDir);
    int UsageError(const std::string& text);

    FILE* in_;
    FILE* out_;
    FILE* err_;
    DialogBackend* givenBackend_ = nullptr;
    std::unique_ptr<FrontEnd> frontEnd_;  // outlives the dialog that runs on its backend
    std::unique_ptr<CKivraDlg> dialog_;
    int exitCode_ = 1;
    bool endedDuringJob_ = false;
};

}  // namespace kivra
