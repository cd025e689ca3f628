// The record a main-dialog button hands to a worker thread, and the process-wide values a job
// shares with the dialog: the status text and the progress board, with their hand-off flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace kivra {

class JobWindow;

// How an update job ended, for a front end that must tell (the console's exit status).
enum class UpdateOutcome {
    Failed,            // every end that is not one of the others (registration included)
    UpToDate,          // the card was current
    Updated,           // files were fetched and recorded
    ClientDownloaded,  // a new client is on the card; WM_JOB_EXIT with wParam 1 follows
};

struct UpdateJob {
    JobWindow* hwnd = nullptr;  // the main dialog: target of every posted message
    std::u16string serial;
    std::u16string password;
    std::u16string programPath;  // full path of the running utility
    int32_t notify = 0;          // "Receive update news" ticked
    int32_t batch = 0;           // started unattended ("b")
    // When set, receives the job's outcome before WM_JOB_FINISHED is posted; the dialog reads it
    // in that message's handler. Owned by the dialog, which outlives the job.
    UpdateOutcome* outcome = nullptr;
};

// The status text. Only the worker changes it, and only while no WM_JOB_STATUS is outstanding;
// the dialog reads it inside that message's handler. The hand-off flags order the two.
class StatusLogText {
  public:
    void Replace(std::u16string_view text) {
        text_.assign(text);
        ++generation_;
    }
    void Append(std::u16string_view text) { text_.append(text); }
    const std::u16string& Text() const { return text_; }
    // Changes with every Replace: while it stays, the text only grows, and a reader that has
    // taken a prefix needs only the rest.
    uint64_t Generation() const { return generation_; }

  private:
    std::u16string text_;
    uint64_t generation_ = 0;
};

struct ProgressBoardValues {
    std::atomic<int32_t> filesDone{0};
    std::atomic<int32_t> filesTotal{0};
    std::atomic<int> statusPending{0};
    std::u16string currentFile;  // guarded by filePending / statusPending like StatusLog
    std::atomic<uint32_t> currentSize{0};
    std::atomic<uint32_t> currentPercent{0};
    std::atomic<int> filePending{0};
};

// Process-wide; they live as long as the process, so a job still running when the dialog ends
// never touches a destroyed object.
extern StatusLogText& StatusLog;
extern ProgressBoardValues& ProgressBoard;

// Status hand-off: statusPending = 1, post WM_JOB_STATUS, wait (no time-out) until the dialog's
// handler has read the values and cleared the flag.
void StatusHandOff(const UpdateJob& job);
// The same for WM_JOB_FILE_PROGRESS with filePending.
void FileProgressHandOff(const UpdateJob& job);
// A status hand-off in two halves, for a job that has work to do which touches neither the
// log nor the counts (a request on its way): the first sets the flag and posts, the second
// waits until the dialog has cleared it. Nothing may change StatusLog or the counts between them.
void BeginStatusHandOff(const UpdateJob& job);
void FinishStatusHandOff();

// Appends catalogue text `messageId` (filled with `args`) to the status text and hands it over.
void AppendStatus(const UpdateJob& job, int messageId, std::initializer_list<FormatArg> args = {});

// The dialog's side: clear a flag and wake the waiting job.
void ClearStatusPending();
void ClearFilePending();

// The window that started the job has closed: the job gives up at its next transfer step (the
// transfer is aborted, its temporary file removed) so that the process can end without leaving
// anything half-written on the card. Never cleared: the process is ending.
void RequestJobStop();
bool JobStopRequested();

// libcurl progress handlers (user data: the UpdateJob). Both abort the transfer once a stop has
// been requested.
// Per-file percent of currentSize; posts at most once per whole percent and waits for the dialog.
int DownloadProgress(void* job, double dlTotal, double dlNow, double ulTotal, double ulNow);
// Kilobytes received and expected into filesDone/filesTotal; posts WM_JOB_STATUS without waiting.
int ClientUpdateProgress(void* job, double dlTotal, double dlNow, double ulTotal, double ulNow);

}  // namespace kivra
