/*
 * Every JobWindow call appends an Event under mutex_, and answers are taken from the front of
 * their queues. When a queue is empty, the default answer applies. A posted message is handled at
 * once on the posting thread (Immediate) or pushed onto queue_ for the thread started by the
 * constructor (Threaded). handling_ counts messages taken off queue_ but not yet finished, and
 * Drain and WaitForPost wait on changed_ until the queue is empty and that count is zero. Handle
 * copies StatusLog and ProgressBoard into a Snapshot before clearing the pending flag. The
 * destructor sets stopping_ and joins, and the thread first handles whatever is still queued.
 */
#include "support/ScriptedJobWindow.h"

#include "job/UpdateJob.h"

namespace kivra {

ScriptedJobWindow::ScriptedJobWindow(Mode mode, std::chrono::microseconds drainDelay)
    : mode_(mode), drainDelay_(drainDelay) {
    // Only Threaded mode starts a thread. In Immediate mode uiThread_ is not joinable, so the
    // destructor does nothing.
    if (mode_ == Mode::Threaded) {
        uiThread_ = std::thread([this] { UiThread(); });
    }
}

ScriptedJobWindow::~ScriptedJobWindow() {
    if (uiThread_.joinable()) {
        {
            // stopping_ is set under the lock, so the thread cannot miss it between checking its
            // predicate and starting to wait.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        uiThread_.join();
    }
}

void ScriptedJobWindow::QueueMessageAnswer(int answer) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(answer);
}

void ScriptedJobWindow::QueueAgreementAnswer(int answer) {
    std::lock_guard lock(mutex_);
    agreementAnswers_.push_back(answer);
}

void ScriptedJobWindow::QueueRegistrationAnswer(int answer, int32_t result) {
    // The answer is wrapped as a script. For example, (IDCANCEL, 5) returns IDCANCEL and leaves
    // `slot` untouched, while (IDOK, 5) writes 5.
    QueueRegistration([answer, result](HttpClient&, int32_t& slot) {
        if (answer == IDOK) {
            slot = result;
        }
        return answer;
    });
}

void ScriptedJobWindow::QueueRegistration(RegistrationScript script) {
    std::lock_guard lock(mutex_);
    registrationAnswers_.push_back(std::move(script));
}

void ScriptedJobWindow::QueueSaveAnswer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    saveAnswers_.push_back(std::move(path));
}

// lParam is not recorded; only the message and wParam are kept.
void ScriptedJobWindow::PostJobMessage(unsigned message, uintptr_t wParam, intptr_t) {
    {
        std::lock_guard lock(mutex_);
        Event event;
        event.kind = Event::Kind::Post;
        event.message = message;
        event.wParam = wParam;
        events_.push_back(std::move(event));
        // The message is queued in the same locked step that records the Post event, so
        // WaitForPost cannot count a post whose message is not yet in queue_.
        if (mode_ == Mode::Threaded) {
            queue_.push_back(message);
        }
    }
    // Immediate handling runs after the lock is released, because Handle locks mutex_ itself.
    if (mode_ == Mode::Immediate) {
        Handle(message);
    }
    changed_.notify_all();
}

// The dialog's handlers: read what the message announces, then release the waiting job.
void ScriptedJobWindow::Handle(unsigned message) {
    // Other messages are only recorded, with nothing to clear.
    if (message != WM_JOB_STATUS && message != WM_JOB_FILE_PROGRESS) {
        return;
    }
    bool record;
    {
        std::lock_guard lock(mutex_);
        // The flag is read once under the lock. StatusLog and ProgressBoard are then read without
        // mutex_.
        record = recordSnapshots_;
    }
    if (!record) {
        if (message == WM_JOB_STATUS) {
            ClearStatusPending();
        } else {
            ClearFilePending();
        }
        return;
    }
    Snapshot snapshot;
    snapshot.message = message;
    if (message == WM_JOB_STATUS) {
        snapshot.status = StatusLog.Text();
        snapshot.filesDone = ProgressBoard.filesDone.load();
        snapshot.filesTotal = ProgressBoard.filesTotal.load();
    } else {
        snapshot.currentFile = ProgressBoard.currentFile;
        snapshot.currentSize = ProgressBoard.currentSize.load();
        snapshot.currentPercent = ProgressBoard.currentPercent.load();
    }
    {
        std::lock_guard lock(mutex_);
        snapshots_.push_back(std::move(snapshot));
    }
    // The flag is cleared only after the snapshot is stored, so the job it releases cannot change
    // the board before it has been copied.
    if (message == WM_JOB_STATUS) {
        ClearStatusPending();
    } else {
        ClearFilePending();
    }
}

void ScriptedJobWindow::UiThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Waking on stop does not end the loop while messages remain, so queued messages are still
        // handled before the thread returns.
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and nothing left to handle
        }
        const unsigned message = queue_.front();
        queue_.pop_front();
        // handling_ is raised before unlocking, so Drain never sees an empty queue and a zero
        // count while a message is still being handled.
        ++handling_;
        lock.unlock();
        // A positive delay makes this thread slow to drain, so a test can see posts pile up behind
        // the job.
        if (drainDelay_.count() > 0) {
            std::this_thread::sleep_for(drainDelay_);
        }
        Handle(message);
        lock.lock();
        --handling_;
        // Drain and WaitForPost recheck their conditions after each handled message.
        changed_.notify_all();
    }
}

int ScriptedJobWindow::ShowMessage(const std::u16string& text, unsigned type) {
    std::lock_guard lock(mutex_);
    // The default is IDNO only when every MB_YESNO bit is set in `type`; otherwise it is IDOK. A
    // queued answer replaces it.
    int answer = (type & MB_YESNO) == MB_YESNO ? IDNO : IDOK;
    if (!messageAnswers_.empty()) {
        answer = messageAnswers_.front();
        messageAnswers_.pop_front();
    }
    Event event;
    event.kind = Event::Kind::Message;
    event.text = text;
    event.type = type;
    event.answer = answer;
    events_.push_back(std::move(event));
    changed_.notify_all();
    return answer;
}

int ScriptedJobWindow::RunAgreementDialog() {
    std::lock_guard lock(mutex_);
    int answer = IDCANCEL;
    if (!agreementAnswers_.empty()) {
        answer = agreementAnswers_.front();
        agreementAnswers_.pop_front();
    }
    Event event;
    event.kind = Event::Kind::Agreement;
    event.answer = answer;
    events_.push_back(std::move(event));
    return answer;
}

int ScriptedJobWindow::RunRegistrationForm(HttpClient& client, int32_t& result) {
    RegistrationScript script;
    {
        std::lock_guard lock(mutex_);
        if (!registrationAnswers_.empty()) {
            script = std::move(registrationAnswers_.front());
            registrationAnswers_.pop_front();
        }
    }
    // The script may send a request on the job's client: run it without the lock.
    const int answer = script ? script(client, result) : IDCANCEL;
    // The Registration event is added only after the script returns, so it carries the script's
    // answer.
    std::lock_guard lock(mutex_);
    Event event;
    event.kind = Event::Kind::Registration;
    event.answer = answer;
    events_.push_back(std::move(event));
    return answer;
}

void ScriptedJobWindow::ShowProgressControl(int controlId, bool show) {
    std::lock_guard lock(mutex_);
    Event event;
    event.kind = Event::Kind::ShowControl;
    event.controlId = controlId;
    event.show = show;
    events_.push_back(std::move(event));
}

std::optional<std::string> ScriptedJobWindow::RunSaveDialog(const std::u16string& proposedName) {
    std::lock_guard lock(mutex_);
    // An empty optional is the cancel answer when no path was queued.
    std::optional<std::string> answer;
    if (!saveAnswers_.empty()) {
        answer = std::move(saveAnswers_.front());
        saveAnswers_.pop_front();
    }
    Event event;
    event.kind = Event::Kind::SaveDialog;
    event.text = proposedName;
    events_.push_back(std::move(event));
    return answer;
}

void ScriptedJobWindow::OpenDocument(const std::string& path) {
    std::lock_guard lock(mutex_);
    Event event;
    event.kind = Event::Kind::Open;
    event.path = path;
    events_.push_back(std::move(event));
}

void ScriptedJobWindow::SetRecordSnapshots(bool record) {
    std::lock_guard lock(mutex_);
    recordSnapshots_ = record;
}

void ScriptedJobWindow::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && handling_ == 0; });
}

void ScriptedJobWindow::WaitForPost(unsigned message, size_t count) {
    std::unique_lock lock(mutex_);
    // In Immediate mode queue_ stays empty and handling_ stays zero, so only the count matters.
    // For example, (WM_JOB_STATUS, 3) returns once three such posts exist in all.
    changed_.wait(lock, [&] {
        size_t seen = 0;
        for (const Event& event : events_) {
            seen += event.kind == Event::Kind::Post && event.message == message ? 1 : 0;
        }
        return seen >= count && queue_.empty() && handling_ == 0;
    });
}

std::vector<ScriptedJobWindow::Event> ScriptedJobWindow::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<ScriptedJobWindow::Event> ScriptedJobWindow::events(Event::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> result;
    for (const Event& event : events_) {
        if (event.kind == kind) {
            result.push_back(event);
        }
    }
    return result;
}

std::vector<ScriptedJobWindow::Snapshot> ScriptedJobWindow::snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
}

std::vector<std::pair<unsigned, uintptr_t>> ScriptedJobWindow::posts() const {
    std::vector<std::pair<unsigned, uintptr_t>> result;
    // events(kind) takes the lock itself, so none is held here.
    for (const Event& event : events(Event::Kind::Post)) {
        result.emplace_back(event.message, event.wParam);
    }
    return result;
}

std::vector<std::pair<std::u16string, unsigned>> ScriptedJobWindow::messages() const {
    std::vector<std::pair<std::u16string, unsigned>> result;
    for (const Event& event : events(Event::Kind::Message)) {
        result.emplace_back(event.text, event.type);
    }
    return result;
}

std::u16string ScriptedJobWindow::lastStatus() const {
    std::lock_guard lock(mutex_);
    // Without snapshots the live text is read, still under mutex_.
    if (!recordSnapshots_) {
        return StatusLog.Text();
    }
    // The search starts from the newest snapshot. The result is empty when no status snapshot was
    // taken.
    for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it) {
        if (it->message == WM_JOB_STATUS) {
            return it->status;
        }
    }
    return {};
}

}  // namespace kivra
