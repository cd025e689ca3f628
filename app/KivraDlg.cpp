/*
 * Implements the main dialog. The constructor routes the buttons and the four job messages to
 * their handlers. OnInitDialog fills the fields and may start a job at once. StartJob hands a
 * freshly filled UpdateJob to a detached worker thread, which reports back only through posted
 * messages. Their handlers read StatusLog and ProgressBoard and clear the pending marks. A shared
 * counter of live workers lets the destructor wait until the threads have left their procedures.
 */
#include "app/KivraDlg.h"

#include <system_error>
#include <thread>

#include "app/AgreeDialog.h"
#include "app/RegDialog.h"
#include "app/WiFiSettingsDlg.h"
#include "card/Credentials.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/UpdateJob.h"
#include "platform/AtomicWait.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "res/Version.h"
#include "tasks/ManualDownload.h"
#include "ui/DataExchange.h"
#include "ui/DialogBackend.h"
#include "update/UpdateWorker.h"
#include "wifi/WiFiSettings.h"

namespace kivra {

using namespace kivra_dlg;

namespace {

// Each control id is paired with the catalog text that ApplyTexts puts on it.
constexpr ControlTextBinding kCaptions[] = {
    {IDC_EXIT, msg::kExit},
    {IDC_START_UPDATE, msg::kStartUpdate},
    {IDC_STATUS_CAPTION, msg::kStatusCaption},
    {IDC_SERIAL_CAPTION, msg::kSerialCaption},
    {IDC_PASSWORD_CAPTION, msg::kPasswordCaption},
    {IDC_NOTIFY, msg::kReceiveNews},
    {IDC_CHANGE_USER_INFO, msg::kChangeUserInfo},
    {IDC_DOWNLOAD_MANUAL, msg::kDownloadManual},
    {IDC_WIFI_SETTINGS, msg::kWiFiTitle},
    {0, 0},
};

// Hidden when the dialog opens; the update job shows the four progress controls.
constexpr int kHiddenAtStart[] = {IDC_WIFI_SETTINGS, IDC_COUNT_BAR, IDC_COUNT_LABEL, IDC_FILE_BAR,
                                  IDC_FILE_LABEL};
}  // namespace

CKivraDlg::CKivraDlg(DialogBackend& backend) : CDialog(IDD_KIVRA_DIALOG, backend) {
    MapCommand(IDC_START_UPDATE, [this] { OnStartUpdate(); });
    MapCommand(IDC_CHANGE_USER_INFO, [this] { OnChangeUserInfo(); });
    // The job messages are posted from the worker thread, so these handlers run when the dialog
    // processes its messages, not on the worker thread.
    MapMessage(WM_JOB_FINISHED, [this](uintptr_t w, intptr_t l) { return OnJobFinished(w, l); });
    MapMessage(WM_JOB_STATUS, [this](uintptr_t w, intptr_t l) { return OnJobStatus(w, l); });
    MapMessage(WM_JOB_FILE_PROGRESS,
               [this](uintptr_t w, intptr_t l) { return OnJobFileProgress(w, l); });
    MapMessage(WM_JOB_EXIT, [this](uintptr_t w, intptr_t l) { return OnJobExit(w, l); });
    MapCommand(IDC_DOWNLOAD_MANUAL, [this] { OnDownloadManual(); });
    MapCommand(IDC_WIFI_SETTINGS, [this] { OnWiFiSettings(); });
}

CKivraDlg::~CKivraDlg() {
    // A finished job's thread may still post its last message (WM_JOB_EXIT in batch mode) to
    // this dialog: let it get there first. While a job runs, the dialog is not destroyed (the
    // application ends the process instead).
    if (!jobRunning_) {
        // Waits only when no job is running; while one runs, its thread may still be inside its
        // procedure, so waiting here could block indefinitely.
        WaitForWorkers();
    }
}

// UpdateData(false) copies these fields into the controls and UpdateData(true) reads them back;
// the DDX_Control lines bind the control pointers that other methods use directly.
void CKivraDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, IDC_SERIAL, serial_);
    DDX_Text(dx, IDC_PASSWORD, password_);
    DDX_Check(dx, IDC_NOTIFY, notify_);
    DDX_Control(dx, IDC_COUNT_BAR, countBar_);
    DDX_Control(dx, IDC_FILE_BAR, fileBar_);
    DDX_Text(dx, IDC_COUNT_LABEL, countLabelText_);
    DDX_Text(dx, IDC_FILE_LABEL, fileLabelText_);
    DDX_Control(dx, IDC_STATUS, statusBox_);
}

bool CKivraDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    const Credentials credentials = ReadCredentialsFile();
    serial_ = credentials.serial;
    password_ = credentials.password;
    // Shows the stored serial and password in their edit boxes.
    UpdateData(false);

    programPath_ = Utf8ToUtf16(ProgramPath());
    GotoDlgCtrl(IDC_START_UPDATE);

    SetWindowText(
        FormatText(MessageCatalog::GetText(msg::kMainTitle), {kProgramName, kVersionText}));
    MessageCatalog::ApplyTexts(*this, kCaptions);

    // The news box is ticked on every opening, whatever was shown before; the second exchange puts
    // the tick on screen.
    notify_ = 1;
    UpdateData(false);

    // These are hidden before any auto-started job below, so that job can show the progress
    // controls itself.
    for (int id : kHiddenAtStart) {
        GetDlgItem(id)->ShowWindow(false);
    }

    // This runs before the auto-start: with "e" both flags are set, so the replacement completes
    // before the update job begins.
    if (relaunch_) {
        CompleteReplacement();
    }
    if (autoStart_) {
        OnStartUpdate();
    }
    return false;  // the focus is set
}

// UpdateData(true) comes first so the job gets what the user typed. The caller owns the returned
// job until a worker thread takes it. batch_ becomes 0 or 1.
UpdateJob* CKivraDlg::NewJob() {
    auto* job = new UpdateJob;
    UpdateData(true);
    job->hwnd = this;
    job->serial = serial_;
    job->password = password_;
    job->programPath = programPath_;
    job->notify = notify_;
    job->batch = batch_ ? 1 : 0;
    return job;
}

void CKivraDlg::EnableJobControls(bool enable) {
    for (int id : kJobControls) {
        GetDlgItem(id)->EnableWindow(enable);
    }
}

// The controls are disabled and jobRunning_ is set before the thread exists, so the worker's
// WM_JOB_FINISHED always finds a running state to end.
void CKivraDlg::StartJob(WorkerProc proc, UpdateJob* job, int failureMessageId) {
    EnableJobControls(false);
    jobRunning_ = true;
    if (!StartWorker(proc, job)) {
        // No thread, no job: nothing would ever post WM_JOB_FINISHED, so the dialog gives its
        // controls back at once and says that the task did not run.
        delete job;
        jobRunning_ = false;
        EnableJobControls(true);
        Backend().MessageBox(this, MessageCatalog::GetText(failureMessageId), MB_ICONERROR);
    }
}

void CKivraDlg::OnStartUpdate() {
    UpdateJob* job = NewJob();
    // This is reset to Failed before each run. The job writes its outcome through this pointer, so
    // a job that never writes leaves Failed.
    updateOutcome_ = UpdateOutcome::Failed;
    job->outcome = &updateOutcome_;
    fileLabelText_.clear();
    SetControlText(IDC_FILE_LABEL, u"");
    // The file bar restarts at 0 with a range of 0 to 100, matching the percentages that
    // OnJobFileProgress sets.
    fileBar_->SetPos(0);
    fileBar_->SetRange(0, 100);
    StartJob(UpdateWorker, job, msg::kUpdateFailed);
}

void CKivraDlg::OnDownloadManual() {
    UpdateJob* job = NewJob();
    job->batch = 0;  // the manual download does not read it
    StartJob(ManualWorker, job, msg::kErrorDownloadingData);
}

void CKivraDlg::OnChangeUserInfo() {
    // Runs the registration flow synchronously on the dialog's thread and keeps only whether it
    // was accepted.
    changeUserInfoAccepted_ = RunChangeUserInfo(*this);
}

void CKivraDlg::OnWiFiSettings() {
    CWiFiSettingsDlg dialog(Backend(), this);
    dialog.serialNumber = WiFiSerialBytes(serial_);
    dialog.DoModal();
}

// Gives the controls back and clears jobRunning_, which the destructor and the application object
// read.
intptr_t CKivraDlg::OnJobFinished(uintptr_t, intptr_t) {
    EnableJobControls(true);
    jobRunning_ = false;
    return 0;
}

intptr_t CKivraDlg::OnJobStatus(uintptr_t, intptr_t) {
    // Example: with 3 files done of 10, the label reads "3/10 " followed by the catalog's text for
    // files.
    const int32_t filesDone = ProgressBoard.filesDone.load();
    const int32_t filesTotal = ProgressBoard.filesTotal.load();
    countLabelText_ =
        FormatText(u"%d/%d %s", {filesDone, filesTotal, MessageCatalog::GetText(msg::kFiles)});
    // The log mostly grows by a line: take only what the box does not hold yet, so that a run of
    // thousands of files costs no more per line at its end than at its start.
    const std::u16string& log = StatusLog.Text();
    // Appending is used only when three things hold: the log is the generation the box last took
    // from, nothing else has written the box since, and the log has not shrunk below what was
    // taken. Otherwise the box is rewritten whole. Example: the box holds 120 characters and the
    // log now has 150, so only the last 30 are appended.
    const bool grown = StatusLog.Generation() == statusGeneration_ &&
                       statusBox_->TextRevision() == statusBoxRevision_ &&
                       statusTaken_ <= log.size();
    std::u16string text = grown ? log.substr(statusTaken_) : log;
    statusGeneration_ = StatusLog.Generation();
    statusTaken_ = log.size();
    ClearStatusPending();  // from here on the job may change the log and the counts again

    if (!grown) {
        statusBox_->SetWindowText(text);
    }
    // The caret moves to the end in both cases, so ReplaceSel appends and ScrollCaret shows the
    // newest line.
    const int length = statusBox_->GetWindowTextLength();
    statusBox_->SetSel(length, length);
    if (grown && !text.empty()) {
        statusBox_->ReplaceSel(text);
    }
    // Recording the revision means a later AppendStatusText write, which changes it, forces a full
    // rewrite next time.
    statusBoxRevision_ = statusBox_->TextRevision();
    statusBox_->ScrollCaret();

    // The count bar runs from 1 to the total, positioned at the number of files done.
    countBar_->SetRange(1, filesTotal);
    countBar_->SetPos(filesDone);
    UpdateData(false);
    return 0;
}

intptr_t CKivraDlg::OnJobFileProgress(uintptr_t, intptr_t) {
    const uint32_t size = ProgressBoard.currentSize.load();
    // A size of 0 announces a new file: the label shows only its name and the bar resets. Later
    // calls show, for example, "a.bin - 40% (2048 B)".
    if (size == 0) {
        fileLabelText_ = ProgressBoard.currentFile;
        ClearFilePending();
        fileBar_->SetPos(0);
        UpdateData(false);
    } else {
        const uint32_t percent = ProgressBoard.currentPercent.load();
        fileLabelText_ = FormatText(u"%s - %lu%% (%lu B)",
                                    {ProgressBoard.currentFile, static_cast<unsigned long>(percent),
                                     static_cast<unsigned long>(size)});
        SetControlText(IDC_FILE_LABEL, fileLabelText_);
        fileBar_->SetPos(static_cast<int>(percent));
        ClearFilePending();
    }
    return 0;
}

intptr_t CKivraDlg::OnJobExit(uintptr_t wParam, intptr_t) {
    Backend().Sleep(200);
    // A nonzero wParam asks to start the verified new client. A refused client keeps the dialog
    // open; any other outcome, Missing and StartFailed included, ends the dialog.
    if (wParam != 0) {
        launchAttempted_ = true;
        launchOutcome_ = LaunchClient();
        if (launchOutcome_ == LaunchOutcome::Refused) {
            // The file failed its signature check and is gone; the user keeps a working window.
            Backend().MessageBox(this, MessageCatalog::GetText(msg::kClientRefused),
                                 MB_ICONWARNING);
            return 0;
        }
    }
    EndDialog(0);
    return 0;
}

bool CKivraDlg::StartWorker(WorkerProc proc, UpdateJob* job) {
    // The thread gets its own copy of the shared counter, so it can decrement and wake waiters
    // after the dialog is gone. The increment happens before the thread starts, so WaitForWorkers
    // cannot miss it. If std::thread throws, the increment is undone.
    std::shared_ptr<std::atomic<int>> workers = workers_;
    workers->fetch_add(1);
    try {
        std::thread([proc, job, workers] {
            proc(job);
            workers->fetch_sub(1);
            WakeAllWaiters(*workers);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        workers->fetch_sub(1);
        return false;
    }
}

void CKivraDlg::WaitForWorkers() const {
    // Waits while the count stays at the value seen, then reads it again; WakeAllWaiters from each
    // finishing thread ends a wait, and the loop returns at zero.
    for (int running = workers_->load(); running != 0; running = workers_->load()) {
        WaitWhileEquals(*workers_, running);
    }
}

LaunchOutcome CKivraDlg::LaunchClient() {
    // A launcher set by a front end replaces the default detached start.
    return clientLauncher_ ? clientLauncher_() : LaunchNewClient();
}

void CKivraDlg::CompleteReplacement() {
    CompleteSelfReplacement();
}

void CKivraDlg::PostJobMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Posting queues the message for the dialog, so the job never calls a handler directly.
    PostMessage(message, wParam, lParam);
}

int CKivraDlg::ShowMessage(const std::u16string& text, unsigned type) {
    return Backend().MessageBox(this, text, type);
}

int CKivraDlg::RunAgreementDialog() {
    CAgreeDialog dialog(Backend(), this);
    return dialog.DoModal();
}

int CKivraDlg::RunRegistrationForm(HttpClient& client, int32_t& result) {
    CRegDialog dialog(Backend(), this);
    dialog.SetClient(&client);
    dialog.SetResultSlot(&result);
    return dialog.DoModal();
}

void CKivraDlg::ShowProgressControl(int controlId, bool show) {
    // Controls belong to the user-interface thread; the job's request is carried over.
    Backend().RunOnUiThread([this, controlId, show] {
        if (CWnd* control = GetDlgItem(controlId)) {
            control->ShowWindow(show);
        }
    });
}

std::optional<std::string> CKivraDlg::RunSaveDialog(const std::u16string& proposedName) {
    return Backend().RunSaveDialog(proposedName);
}

void CKivraDlg::OpenDocument(const std::string& path) {
    Backend().OpenDocument(path);
}

ChangeUserInfoHost::Values CKivraDlg::ReadDialogValues() {
    // Reads the controls first so the flow sees the current edits; notify_ becomes a bool.
    UpdateData(true);
    return Values{serial_, password_, notify_ != 0};
}

void CKivraDlg::AppendStatusText(std::u16string_view text) {
    // Not the job's log: the box no longer matches it, and the next job status shows it whole.
    const int length = statusBox_->GetWindowTextLength();
    statusBox_->SetSel(length, length);
    statusBox_->ReplaceSel(text);
}

}  // namespace kivra
