// The Windows backend: every dialog is a real Win32 dialog, created by the dialog manager from
// the in-memory template built from res/ (dialog units, the template's font), with the real
// controls (static, button, edit, msctls_progress32, RichEdit20W). A modal dialog runs its own
// loop with IsDialogMessageW on the thread that opened it (a job's thread for the agreement and
// the registration form, as the framework does it), so Tab, arrow keys, Enter on the default
// button and Esc behave as on every Windows dialog.
//
// The framework's control objects stay the dialogs' model: a change to one is pushed into its
// window (ControlChanged), and what the user types or ticks is pulled back into it before the
// dialog's handler runs. Posted messages are PostMessageW to the dialog's window; message boxes
// are MessageBoxW owned by the main window; the save dialog is GetSaveFileNameW.
//
// The thread that constructs the backend is the user-interface thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ui/DialogBackend.h"

namespace kivra::win32 {

struct DialogWindow;

class Win32Backend : public DialogBackend {
  public:
    Win32Backend();
    ~Win32Backend() override;

    // The window of a realised dialog (an HWND), or null.
    void* WindowOf(const CDialog& dialog) const;

    // DialogBackend
    void Realise(CDialog& dialog) override;
    void Unrealise(CDialog& dialog) override;
    void ControlChanged(CDialog& dialog, CWnd& control) override;
    int RunModal(CDialog& dialog) override;
    void EndModal(CDialog& dialog) override;
    void Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void RunOnUiThread(const std::function<void()>& call) override;
    int MessageBox(CDialog* owner, const std::u16string& text, unsigned type) override;
    std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) override;
    void OpenDocument(const std::string& path) override;
    void Sleep(unsigned milliseconds) override;

    // The dialog procedure's work, for the window procedure shim.
    intptr_t HandleDialogMessage(DialogWindow& window, unsigned message, uintptr_t wParam,
                                 intptr_t lParam);

  private:
    DialogWindow* Find(const CDialog& dialog) const;

    void* dispatcher_ = nullptr;  // message-only window of the user-interface thread
    unsigned long uiThreadId_ = 0;
    std::atomic<void*> mainWindow_{nullptr};

    mutable std::mutex mutex_;  // guards windows_; each window is used on its own thread
    std::unordered_map<const CDialog*, std::unique_ptr<DialogWindow>> windows_;
};

}  // namespace kivra::win32
