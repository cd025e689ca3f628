// The window backend on GTK 4. The thread that constructs it is the GTK main thread, the
// dialogs' user-interface thread. A modal dialog runs a main loop of its own until it ends;
// posted messages are handled on whichever loop runs, after input and repainting. What a job's
// thread asks of the window (a dialog, a message box, the save dialog, a control's change) is
// carried over to the main thread, and the job waits until it has run.
//
// Closing: once the main dialog has ended while a job still runs, BeginClosing hides every
// window and answers what the job still asks as a user who cancels would, so that the job can
// be waited for without anyone to answer it.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/DialogBackend.h"

namespace kivra::gtk {

class DialogWindow;

// Initialises GTK on the calling thread; false, with the reason in `why`, when no display can
// be opened.
bool InitialiseGtk(std::string& why);

class GtkBackend : public DialogBackend {
  public:
    GtkBackend();
    ~GtkBackend() override;

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

    // Hides every window and from now on answers boxes and dialogs as cancelled.
    void BeginClosing();
    bool Closing() const { return closing_; }
    // Runs the main loop until `done()` holds (tested after each event, and every 50 ms).
    void PumpUntil(const std::function<bool()>& done);

    // The realised window of a dialog, or null (main thread only).
    DialogWindow* WindowOf(const CDialog& dialog) const;
    // Every realised dialog, in the order they were realised.
    std::vector<CDialog*> OpenDialogs() const;
    // The message box or save dialog on screen, or null; answered with Gtk::Dialog::response.
    Gtk::Window* ActiveBox() const { return activeBox_; }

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

  private:
    struct Item {
        CDialog* target = nullptr;  // a posted message, or
        unsigned message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        const std::function<void()>* call = nullptr;  // a call carried over from another thread
        bool* done = nullptr;
    };

    static int DeliverOne(void* self);  // GSourceFunc
    void Schedule();                    // with mutex_ held
    int RunBox(Gtk::Dialog& box);
    Gtk::Window* OwnerWindow(CDialog* owner) const;

    const std::thread::id uiThread_;
    std::map<const CDialog*, std::unique_ptr<DialogWindow>> windows_;
    std::vector<CDialog*> order_;
    std::map<const CDialog*, Glib::RefPtr<Glib::MainLoop>> loops_;
    Gtk::Window* activeBox_ = nullptr;
    bool closing_ = false;

    std::mutex mutex_;  // guards the queue
    std::condition_variable callDone_;
    std::deque<Item> queue_;
    unsigned idleSource_ = 0;
};

}  // namespace kivra::gtk
