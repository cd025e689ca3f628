/*
 * Holds the status log and progress board that the job thread writes and the dialog reads. A
 * hand-off sets a pending flag, posts a message to the job's window and blocks the job thread
 * until the dialog clears the flag through ClearStatusPending or ClearFilePending. The libcurl
 * progress callbacks read a stop flag and return nonzero to abort the transfer.
 */
#include "job/UpdateJob.h"

#include "catalog/MessageCatalog.h"
#include "job/JobWindow.h"
#include "platform/AtomicWait.h"

namespace kivra {

namespace {

// Never destroyed: a job thread may still use them while the process ends.
StatusLogText& StatusLogInstance() {
    static auto* log = new StatusLogText();
    return *log;
}
ProgressBoardValues& ProgressBoardInstance() {
    static auto* board = new ProgressBoardValues();
    return *board;
}

// A hand-off's halves: set the flag and post, then wait until the dialog has cleared it.
void BeginHandOff(const UpdateJob& job, std::atomic<int>& flag, unsigned message) {
    flag.store(1);
    job.hwnd->PostJobMessage(message, 0, 0);
}

void FinishHandOff(std::atomic<int>& flag) {
    WaitWhileEquals(flag, 1);
}

void HandOff(const UpdateJob& job, std::atomic<int>& flag, unsigned message) {
    BeginHandOff(job, flag, message);
    FinishHandOff(flag);
}

// Set by RequestJobStop and read by the progress callbacks; nothing here clears it.
std::atomic<bool> jobStop{false};

}  // namespace

void RequestJobStop() {
    jobStop.store(true);
}

bool JobStopRequested() {
    return jobStop.load();
}

// Bound during static initialisation to heap objects that are never freed.
StatusLogText& StatusLog = StatusLogInstance();
ProgressBoardValues& ProgressBoard = ProgressBoardInstance();

void StatusHandOff(const UpdateJob& job) {
    HandOff(job, ProgressBoard.statusPending, WM_JOB_STATUS);
}

void FileProgressHandOff(const UpdateJob& job) {
    HandOff(job, ProgressBoard.filePending, WM_JOB_FILE_PROGRESS);
}

// Split from the wait in FinishStatusHandOff, so the job can work between posting and blocking.
void BeginStatusHandOff(const UpdateJob& job) {
    BeginHandOff(job, ProgressBoard.statusPending, WM_JOB_STATUS);
}

void FinishStatusHandOff() {
    FinishHandOff(ProgressBoard.statusPending);
}

void AppendStatus(const UpdateJob& job, int messageId, std::initializer_list<FormatArg> args) {
    StatusLog.Append(FormatText(MessageCatalog::GetText(messageId), args));
    StatusHandOff(job);
}

void ClearStatusPending() {
    ProgressBoard.statusPending.store(0);
    // Stored before the wake, so a woken waiter sees 0 and stops waiting.
    WakeAllWaiters(ProgressBoard.statusPending);
}

void ClearFilePending() {
    ProgressBoard.filePending.store(0);
    WakeAllWaiters(ProgressBoard.filePending);
}

int DownloadProgress(void* user, double, double dlNow, double, double) {
    if (JobStopRequested()) {
        // A nonzero return makes libcurl abort the transfer.
        return 1;
    }
    auto* job = static_cast<UpdateJob*>(user);
    const uint32_t size = ProgressBoard.currentSize.load();
    if (size == 0) {
        return 0;  // nothing meaningful to show for an empty file
    }
    // For example, 512 of 2048 bytes gives 25; values beyond the 32-bit range are capped at
    // 4294967295.
    const double ratio = dlNow / static_cast<double>(size) * 100.0;
    const uint32_t percent = ratio >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(ratio);
    // A file-progress hand-off happens only when the percentage rises.
    if (percent <= ProgressBoard.currentPercent.load()) {
        return 0;
    }
    ProgressBoard.currentPercent.store(percent);
    FileProgressHandOff(*job);
    return 0;
}

int ClientUpdateProgress(void* user, double dlTotal, double dlNow, double, double) {
    if (JobStopRequested()) {
        return 1;
    }
    auto* job = static_cast<UpdateJob*>(user);
    // Bytes are shown as KiB: 3,000,000 bytes gives 2929.
    const auto total = static_cast<int32_t>(static_cast<int64_t>(dlTotal) / 1024);
    const auto done = static_cast<int32_t>(static_cast<int64_t>(dlNow) / 1024);
    // libcurl calls this many times a second; a post that would show the same counts only
    // floods the dialog's queue.
    const bool changed = ProgressBoard.filesTotal.exchange(total) != total;
    if (ProgressBoard.filesDone.exchange(done) != done || changed) {
        // Posted without a hand-off, so the callback never waits for the dialog.
        job->hwnd->PostJobMessage(WM_JOB_STATUS, 0, 0);
    }
    return 0;
}

}  // namespace kivra
