// What the dialog framework needs of a front end: realise a dialog from its template, run a
// modal loop, deliver posted messages on the user-interface thread, show message boxes and the
// save dialog, open a document, and carry a call from a job's thread over to the
// user-interface thread. The headless backend (tests), the console backend and, later, the GTK
// and Win32 backends implement it; the dialogs' logic never sees which one runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivra {

class CDialog;
class CWnd;

class DialogBackend {
  public:
    virtual ~DialogBackend() = default;

    // The dialog's controls exist (CDialog::Create); build what stands for them.
    virtual void Realise(CDialog& /*dialog*/) {}
    // The dialog is going away: drop what stands for it and any message still queued for it.
    virtual void Unrealise(CDialog& /*dialog*/) {}
    // A control's state changed (text, enabled, visible, check, range, position, caret, ...).
    virtual void ControlChanged(CDialog& /*dialog*/, CWnd& /*control*/) {}

    // Runs the modal loop of an initialised dialog on the calling thread until EndDialog;
    // returns the dialog's result.
    virtual int RunModal(CDialog& dialog) = 0;
    // EndDialog was called: the loop running `dialog` must return.
    virtual void EndModal(CDialog& /*dialog*/) {}

    // Queues a message for `dialog`'s handlers on the user-interface thread. Never blocks; may be
    // called from any thread.
    virtual void Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) = 0;

    // Runs `call` on the user-interface thread and returns when it has run (at once when called
    // there).
    virtual void RunOnUiThread(const std::function<void()>& call) = 0;

    // A modal message box owned by `owner` (may be null); returns the button pressed. Blocks the
    // calling thread, which may be a job's thread, until the user answers.
    virtual int MessageBox(CDialog* owner, const std::u16string& text, unsigned type) = 0;

    // The save dialog of the manual download: the chosen path (UTF-8 file-system path), or
    // nothing when cancelled. Asks before overwriting; leaves the current directory unchanged.
    virtual std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) = 0;

    // Opens a saved document with the desktop's default application.
    virtual void OpenDocument(const std::string& path) = 0;

    // The short wait before the main dialog acts on WM_JOB_EXIT.
    virtual void Sleep(unsigned milliseconds);
};

}  // namespace kivra
