// The test backend: dialogs are their plain control objects, the test plays the user.
//
// The thread that constructs the backend is the user-interface thread. Posted messages wait in
// a queue until that thread pumps them (PumpPosted, PumpUntil, or a modal loop). A modal dialog
// runs the script the test queued for its template, on the thread that opened it; without one,
// a top-level dialog pumps messages until it ends and a dialog with a parent is cancelled.
// Message boxes are recorded and answered from a queue: IDOK, or IDNO for a Yes/No question.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/DialogBackend.h"
#include "ui/UiThreadQueue.h"

namespace kivra::headless {

class HeadlessBackend : public DialogBackend {
  public:
    struct MessageBoxRecord {
        std::u16string text;
        unsigned type;
        bool onUiThread;
    };
    using ModalScript = std::function<void(CDialog&)>;

    HeadlessBackend();
    ~HeadlessBackend() override;

    void QueueModalScript(int templateId, ModalScript script);
    void QueueMessageAnswer(int answer);
    void QueueSaveAnswer(std::optional<std::string> path);

    std::vector<MessageBoxRecord> MessageBoxes() const;
    std::vector<std::u16string> SaveDialogProposals() const;
    std::vector<std::string> OpenedDocuments() const;
    std::vector<unsigned> Sleeps() const;
    // Templates of the modal dialogs run so far, in order.
    std::vector<int> ModalRuns() const;

    // Delivers the queued messages on the calling thread (the user-interface thread).
    size_t PumpPosted();
    // Delivers messages, waiting for more, until `done()` holds (tested before each wait).
    void PumpUntil(const std::function<bool()>& done);

    // DialogBackend
    void Unrealise(CDialog& dialog) override;
    int RunModal(CDialog& dialog) override;
    void EndModal(CDialog& dialog) override;
    void Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void RunOnUiThread(const std::function<void()>& call) override;
    int MessageBox(CDialog* owner, const std::u16string& text, unsigned type) override;
    std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) override;
    void OpenDocument(const std::string& path) override;
    // Recorded, not slept: tests need not wait for the exit delay.
    void Sleep(unsigned milliseconds) override;

  private:
    bool OnUiThread() const { return queue_.OnUiThread(); }

    UiThreadQueue queue_;
    mutable std::mutex mutex_;  // guards the scripts and records below
    std::map<int, std::deque<ModalScript>> scripts_;
    std::deque<int> messageAnswers_;
    std::deque<std::optional<std::string>> saveAnswers_;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<std::u16string> saveProposals_;
    std::vector<std::string> opened_;
    std::vector<unsigned> sleeps_;
    std::vector<int> modalRuns_;
};

}  // namespace kivra::headless
