// What a job (or a flow run from the main dialog) may ask of the window that started it.
//
// This is what a window handle stands for in the job record: each front end implements it
// (headless for tests, console, GTK, later Win32). Calls made from a job's thread block that
// thread until the user has answered; a backend whose toolkit allows UI on one thread only
// carries the request over to that thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job/JobMessageIds.h"
#include "job/MessageBoxKinds.h"

namespace kivra {

class HttpClient;

class JobWindow {
  public:
    virtual ~JobWindow() = default;

    // Queues a message for the dialog's handlers on the user-interface thread; never blocks.
    virtual void PostJobMessage(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;

    // A modal message box; returns the button pressed (IDOK, IDYES, IDNO, ...).
    virtual int ShowMessage(const std::u16string& text, unsigned type) = 0;

    // The privacy-policy agreement dialog; IDOK when the owner accepts.
    virtual int RunAgreementDialog() = 0;

    // The registration form, submitting on `client` and writing the outcome into `result`
    // (left untouched when the form is cancelled). IDOK when the form was submitted.
    virtual int RunRegistrationForm(HttpClient& client, int32_t& result) = 0;

    // Shows or hides one of the main dialog's progress controls (kivra_dlg::kProgressControls).
    virtual void ShowProgressControl(int controlId, bool show) = 0;

    // The save dialog of the manual download: the chosen path (UTF-8 file-system path), or
    // nothing when the user cancels.
    virtual std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) = 0;

    // Opens a saved document with the desktop's default application.
    virtual void OpenDocument(const std::string& path) = 0;
};

}  // namespace kivra
