// The main dialog: serial number and password, the status box, two progress bars with their
// labels and the command buttons. It owns every background job: it fills the job record,
// disables the job's controls, starts the job's thread, and from then on learns of the job's
// progress only through the four private messages and the process-wide StatusLog and
// ProgressBoard. It is also the window of its jobs: their message boxes, the agreement dialog
// and the registration form run through it, on the job's thread as far as the job can tell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/SelfReplacement.h"
#include "job/JobWindow.h"
#include "job/UpdateJob.h"
#include "registration/ChangeUserInfo.h"
#include "res/ControlIds.h"
#include "ui/CDialog.h"

namespace kivra {

namespace kivra_dlg {
// The controls a job disables and WM_JOB_FINISHED enables again, in this order.
inline constexpr int kJobControls[] = {IDC_START_UPDATE,   IDC_SERIAL,           IDC_PASSWORD,
                                       IDC_NOTIFY,         IDC_CHANGE_USER_INFO, IDC_EXIT,
                                       IDC_DOWNLOAD_MANUAL};
}  // namespace kivra_dlg

class CKivraDlg : public CDialog, public JobWindow, public ChangeUserInfoHost {
  public:
    using WorkerProc = int (*)(UpdateJob*);

    explicit CKivraDlg(DialogBackend& backend);
    ~CKivraDlg() override;

    // Set by the application object from the command line before the dialog opens.
    void SetRelaunch(bool on) { relaunch_ = on; }
    void SetAutoStart(bool on) { autoStart_ = on; }
    void SetBatch(bool on) { batch_ = on; }
    bool Relaunch() const { return relaunch_; }
    bool AutoStart() const { return autoStart_; }
    bool Batch() const { return batch_; }

    // Between the start of a job and its WM_JOB_FINISHED.
    bool JobRunning() const { return jobRunning_; }
    // Whether the last change-user-info flow ended with an accepted registration.
    bool LastChangeUserInfoAccepted() const { return changeUserInfoAccepted_; }
    // How the last update job ended, as it reported before its WM_JOB_FINISHED.
    UpdateOutcome LastUpdateOutcome() const { return updateOutcome_; }
    // How a verified new client is started; LaunchNewClient (detached) unless a front end sets
    // its own.
    void SetClientLauncher(std::function<LaunchOutcome()> launcher) {
        clientLauncher_ = std::move(launcher);
    }
    // What the last WM_JOB_EXIT with wParam 1 found; nothing before one arrived.
    bool ClientLaunchAttempted() const { return launchAttempted_; }
    LaunchOutcome LastLaunchOutcome() const { return launchOutcome_; }

    // Handlers (the message map routes to them).
    void OnStartUpdate();
    void OnChangeUserInfo();
    void OnDownloadManual();
    void OnWiFiSettings();
    intptr_t OnJobFinished(uintptr_t wParam, intptr_t lParam);
    intptr_t OnJobStatus(uintptr_t wParam, intptr_t lParam);
    intptr_t OnJobFileProgress(uintptr_t wParam, intptr_t lParam);
    intptr_t OnJobExit(uintptr_t wParam, intptr_t lParam);

    // JobWindow
    void PostJobMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    int ShowMessage(const std::u16string& text, unsigned type) override;
    int RunAgreementDialog() override;
    int RunRegistrationForm(HttpClient& client, int32_t& result) override;
    void ShowProgressControl(int controlId, bool show) override;
    std::optional<std::string> RunSaveDialog(const std::u16string& proposedName) override;
    void OpenDocument(const std::string& path) override;

    // ChangeUserInfoHost
    Values ReadDialogValues() override;
    void AppendStatusText(std::u16string_view text) override;
    JobWindow& Window() override { return *this; }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

    // Starts `proc` on a thread of its own that owns `job`; false when no thread can be had.
    virtual bool StartWorker(WorkerProc proc, UpdateJob* job);
    // Blocks until every worker thread this dialog started has returned from its procedure.
    void WaitForWorkers() const;
    // The self-replacement steps (tests replace them).
    virtual LaunchOutcome LaunchClient();
    virtual void CompleteReplacement();

  private:
    UpdateJob* NewJob();
    void EnableJobControls(bool enable);
    void StartJob(WorkerProc proc, UpdateJob* job, int failureMessageId);

    // The status box is written directly (it only shows the job's log): how much of the log it
    // holds, of which generation, and the box's text revision after that write.
    uint64_t statusGeneration_ = 0;
    size_t statusTaken_ = 0;
    uint64_t statusBoxRevision_ = 0;

    // Fields, exchanged with the controls by DoDataExchange.
    std::u16string serial_;
    std::u16string password_;
    int32_t notify_ = 0;
    CWnd* countBar_ = nullptr;
    CWnd* fileBar_ = nullptr;
    std::u16string countLabelText_;
    std::u16string fileLabelText_;
    CWnd* statusBox_ = nullptr;
    bool relaunch_ = false;
    bool autoStart_ = false;
    bool batch_ = false;
    std::u16string programPath_;

    bool jobRunning_ = false;
    // Worker threads still inside their procedure. Shared with them, so a thread that finishes
    // after the dialog never touches the dialog.
    std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
    bool changeUserInfoAccepted_ = false;
    UpdateOutcome updateOutcome_ = UpdateOutcome::Failed;  // written by the job, read after it
    std::function<LaunchOutcome()> clientLauncher_;
    bool launchAttempted_ = false;
    LaunchOutcome launchOutcome_ = LaunchOutcome::Missing;
};

}  // namespace kivra
