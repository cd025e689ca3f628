/*
 * Records what the code under test asks of the user, answers it from queues the test fills, and
 * hands message delivery to a UiThreadQueue. The queues and records share mutex_, and each getter
 * returns a copy, so a test can read them while other threads still add. RunModal takes the next
 * script for the dialog's template and runs it. If the dialog is still open afterwards, it either
 * pumps messages until the dialog closes or cancels it. EndModal wakes the queue so a pump waiting
 * on that dialog checks again.
 */
#include "support/HeadlessBackend.h"

#include "job/MessageBoxKinds.h"
#include "ui/CDialog.h"

namespace kivra::headless {

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

// Scripts are kept per template in a deque, so repeated openings of the same template use their
// scripts in the order they were queued.
void HeadlessBackend::QueueModalScript(int templateId, ModalScript script) {
    std::lock_guard lock(mutex_);
    scripts_[templateId].push_back(std::move(script));
}

void HeadlessBackend::QueueMessageAnswer(int answer) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(answer);
}

void HeadlessBackend::QueueSaveAnswer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    saveAnswers_.push_back(std::move(path));
}

std::vector<HeadlessBackend::MessageBoxRecord> HeadlessBackend::MessageBoxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::u16string> HeadlessBackend::SaveDialogProposals() const {
    std::lock_guard lock(mutex_);
    return saveProposals_;
}

std::vector<std::string> HeadlessBackend::OpenedDocuments() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<unsigned> HeadlessBackend::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

std::vector<int> HeadlessBackend::ModalRuns() const {
    std::lock_guard lock(mutex_);
    return modalRuns_;
}

size_t HeadlessBackend::PumpPosted() {
    return queue_.PumpPosted();
}

void HeadlessBackend::PumpUntil(const std::function<bool()>& done) {
    queue_.PumpUntil(done);
}

void HeadlessBackend::Unrealise(CDialog& dialog) {
    queue_.Forget(dialog);
}

int HeadlessBackend::RunModal(CDialog& dialog) {
    // An empty function here means that no script was queued.
    ModalScript script;
    {
        // The lock is released before the script runs, because a script may call MessageBox or
        // other members that lock the non-recursive mutex_ again.
        std::lock_guard lock(mutex_);
        // The template is recorded whether or not a script was found.
        modalRuns_.push_back(dialog.TemplateId());
        auto it = scripts_.find(dialog.TemplateId());
        if (it != scripts_.end() && !it->second.empty()) {
            script = std::move(it->second.front());
            it->second.pop_front();
        }
    }
    if (script) {
        script(dialog);
    }
    if (dialog.IsOpen()) {
        // A top-level dialog on the user-interface thread is left open until posted messages close
        // it; any other dialog still open is cancelled so this call can return.
        if (dialog.Parent() == nullptr && OnUiThread()) {
            PumpUntil([&dialog] { return !dialog.IsOpen(); });
        } else {
            dialog.EndDialog(IDCANCEL);
        }
    }
    // This is the value the dialog ended with: the script's own, the result reached while pumping,
    // or IDCANCEL.
    return dialog.Result();
}

void HeadlessBackend::EndModal(CDialog&) {
    // EndModal does nothing else; any PumpUntil waiting on this dialog tests `done` again and
    // stops.
    queue_.Wake();  // a pump may wait for the dialog to end
}

void HeadlessBackend::Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    queue_.Post(dialog, message, wParam, lParam);
}

void HeadlessBackend::RunOnUiThread(const std::function<void()>& call) {
    queue_.RunOnUiThread(call);
}

int HeadlessBackend::MessageBox(CDialog*, const std::u16string& text, unsigned type) {
    std::lock_guard lock(mutex_);
    // Whether the box was raised on the user-interface thread is kept, so a test can check which
    // thread asked.
    boxes_.push_back({text, type, OnUiThread()});
    if (!messageAnswers_.empty()) {
        const int answer = messageAnswers_.front();
        messageAnswers_.pop_front();
        return answer;
    }
    // Only the low four bits of `type` are compared, so icon and other flag bits do not change the
    // default.
    return (type & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

std::optional<std::string> HeadlessBackend::RunSaveDialog(const std::u16string& proposedName) {
    std::lock_guard lock(mutex_);
    saveProposals_.push_back(proposedName);
    if (saveAnswers_.empty()) {
        // An empty answer queue means the user cancelled the dialog.
        return std::nullopt;
    }
    auto answer = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return answer;
}

void HeadlessBackend::OpenDocument(const std::string& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
}

void HeadlessBackend::Sleep(unsigned milliseconds) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(milliseconds);
}

}  // namespace kivra::headless
