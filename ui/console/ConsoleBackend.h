// The terminal backend. The thread that constructs it is the user-interface thread; posted
// messages wait in a queue that its modal loop drains. A modal dialog is played by the presenter
// registered for its template (main dialog, agreement, registration form); a dialog without
// one is cancelled. Message boxes go to standard error as "KIND: TEXT", questions read y/yes,
// the save dialog takes the path from the command line or reads one, and the main dialog's
// status box goes to standard output as it grows.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/CWnd.h"
#include "ui/DialogBackend.h"
#include "ui/UiThreadQueue.h"
#include "ui/console/ConsoleIo.h"
#include "ui/console/StatusWriter.h"

namespace kivra::console {

class ConsoleBackend : public DialogBackend {
  public:
    using Presenter = std::function<void(CDialog&)>;

    struct BoxRecord {
        std::u16string text;
        unsigned type;
    };

    explicit ConsoleBackend(ConsoleIo& io);

    void SetPresenter(int templateId, Presenter presenter);
    // The manual's path from --manual=PATH (used as chosen), or nothing (a path is read).
    // `directory` is where a relative or proposed name is saved.
    void SetSavePath(std::optional<std::string> path, std::string directory);

    // Delivers messages, waiting for more, until `done()` holds (tested before each wait).
    void PumpUntil(const std::function<bool()>& done);

    // What the user was shown and chose, for the exit status.
    std::vector<BoxRecord> Boxes() const;
    // The box count when the save dialog returned a path, and the path as given; nothing when
    // no path was chosen.
    std::optional<std::pair<size_t, std::string>> SavedPath() const;

    ConsoleIo& Io() { return io_; }

    // DialogBackend
    void Unrealise(CDialog& dialog) override;
    void ControlChanged(CDialog& dialog, CWnd& control) override;
    int RunModal(CDialog& dialog) override;
    void EndModal(CDialog& dialog) override;
    void Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void RunOnUiThread(const std::function<void()>& call) override;
    int MessageBox(CDialog* owner, const std::u16string& text, unsigned type) override;
    std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) override;
    // The console starts no viewer: the front end prints the saved path instead.
    void OpenDocument(const std::string& path) override;

  private:
    bool OnUiThread() const { return queue_.OnUiThread(); }
    void DrawProgress(CDialog& dialog);

    ConsoleIo& io_;
    UiThreadQueue queue_;
    StatusWriter status_;
    CWnd::ShownText statusShown_;
    std::map<int, Presenter> presenters_;
    std::optional<std::string> savePath_;
    std::string saveDirectory_;

    mutable std::mutex mutex_;  // guards the records below
    std::vector<BoxRecord> boxes_;
    std::optional<std::pair<size_t, std::string>> saved_;
};

// "KIND: TEXT\n" for a message box of `type`, continuation lines indented by two spaces.
std::string FormatMessageBox(std::u16string_view text, unsigned type);
// Whether a line answers Yes: y or yes in any case.
bool IsYes(std::string_view line);

}  // namespace kivra::console
