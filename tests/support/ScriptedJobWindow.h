// A JobWindow for tests: it records every call a job makes, in order, answers from a script,
// and plays the main dialog's side of the hand-offs.
//
// On WM_JOB_STATUS and WM_JOB_FILE_PROGRESS it takes a snapshot of what the dialog would show
// and clears the pending flag: at once on the posting thread (Immediate), or on a "UI thread" of
// its own that drains a queue, optionally slowly (Threaded).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job/JobWindow.h"

namespace kivra {

class ScriptedJobWindow : public JobWindow {
  public:
    enum class Mode { Immediate, Threaded };

    struct Event {
        enum class Kind { Post, Message, Agreement, Registration, ShowControl, SaveDialog, Open };
        Kind kind = Kind::Post;
        unsigned message = 0;  // Post
        uintptr_t wParam = 0;  // Post
        std::u16string text;   // Message (its text), SaveDialog (the proposed name)
        unsigned type = 0;     // Message
        int controlId = 0;     // ShowControl
        bool show = false;     // ShowControl
        std::string path;      // Open
        int answer = 0;        // what the script answered (Message, Agreement, Registration)
    };

    // What the dialog would show after handling one hand-off message.
    struct Snapshot {
        unsigned message = 0;
        // WM_JOB_STATUS
        std::u16string status;
        int32_t filesDone = 0;
        int32_t filesTotal = 0;
        // WM_JOB_FILE_PROGRESS
        std::u16string currentFile;
        uint32_t currentSize = 0;
        uint32_t currentPercent = 0;
    };

    using RegistrationScript = std::function<int(HttpClient& client, int32_t& result)>;

    explicit ScriptedJobWindow(Mode mode = Mode::Immediate,
                               std::chrono::microseconds drainDelay = std::chrono::microseconds(0));
    ~ScriptedJobWindow() override;
    ScriptedJobWindow(const ScriptedJobWindow&) = delete;
    ScriptedJobWindow& operator=(const ScriptedJobWindow&) = delete;

    // Answers, used in order; when a queue is empty the default applies: IDOK for a message box
    // (IDNO when it asks Yes or No), IDCANCEL for the agreement and the registration form,
    // cancel for the save dialog.
    void QueueMessageAnswer(int answer);
    void QueueAgreementAnswer(int answer);
    // The form returns `answer` and, when it returns IDOK, writes `result`.
    void QueueRegistrationAnswer(int answer, int32_t result = 0);
    void QueueRegistration(RegistrationScript script);
    void QueueSaveAnswer(std::optional<std::string> path);

    // JobWindow
    void PostJobMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    int ShowMessage(const std::u16string& text, unsigned type) override;
    int RunAgreementDialog() override;
    int RunRegistrationForm(HttpClient& client, int32_t& result) override;
    void ShowProgressControl(int controlId, bool show) override;
    std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) override;
    void OpenDocument(const std::string& path) override;

    // Snapshots are kept by default. A long run (a benchmark) turns them off: each would copy
    // the whole status text, so keeping them all grows with the square of the run's length.
    // The flags are still cleared as the dialog would.
    void SetRecordSnapshots(bool record);

    // Threaded mode: blocks until every posted message has been handled.
    void Drain();
    // Blocks until `message` has been posted (and, threaded, handled) `count` times in all.
    void WaitForPost(unsigned message, size_t count = 1);

    std::vector<Event> events() const;
    std::vector<Snapshot> snapshots() const;
    // Only the events of one kind, in order.
    std::vector<Event> events(Event::Kind kind) const;
    // The posted messages as (message, wParam), in order.
    std::vector<std::pair<unsigned, uintptr_t>> posts() const;
    // The message boxes as (text, type), in order.
    std::vector<std::pair<std::u16string, unsigned>> messages() const;
    // The status text the dialog showed last (empty when none was handed over). Without
    // snapshots: the status text as it stands, to be read only after the job has ended.
    std::u16string lastStatus() const;

  private:
    void Handle(unsigned message);
    void UiThread();

    const Mode mode_;
    const std::chrono::microseconds drainDelay_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<Snapshot> snapshots_;
    std::deque<unsigned> queue_;  // threaded: posted, not yet handled
    size_t handling_ = 0;
    bool recordSnapshots_ = true;
    bool stopping_ = false;

    std::deque<int> messageAnswers_;
    std::deque<int> agreementAnswers_;
    std::deque<RegistrationScript> registrationAnswers_;
    std::deque<std::optional<std::string>> saveAnswers_;

    std::thread uiThread_;
};

}  // namespace kivra
