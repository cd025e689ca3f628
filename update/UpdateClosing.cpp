#include "update/UpdateClosing.h"

#include <string>

#include "card/AtomicFileWriter.h"
#include "card/CardFiles.h"
#include "card/Credentials.h"
#include "job/JobMessageBoxes.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "res/ControlIds.h"
#include "update/StylesheetDeployment.h"

namespace kivra {

namespace {

bool WriteVersionFile(const std::vector<FileRecord>& list) {
    std::string bytes(list.size() * kFileRecordSize, '\0');
    for (size_t i = 0; i < list.size(); ++i) {
        FileRecordToVerDat(list[i], bytes.data() + i * kFileRecordSize);
    }
    return WriteFileAtomically(kVersionFile, bytes);
}

void SetOutcome(UpdateJob& job, UpdateOutcome outcome) {
    if (job.outcome) {
        *job.outcome = outcome;
    }
}

}  // namespace

void CloseUpdate(UpdateJob& job, HttpClient& mainClient, const std::vector<FileRecord>& list,
                 const WalkResult& walk) {
    mainClient.ResetResponse();
    mainClient.ClearFields();
    mainClient.SetUrl(ServerScriptUrl(u"script/get.php"));
    mainClient.AddField(u"f=-1");
    mainClient.Perform();  // the server only learns that the run is over; the reply is not read

    if (walk.stylesheetFetched) {
        DeployReportStylesheet();
    }
    if (walk.complete) {
        ProgressBoard.currentFile.clear();
        FileProgressHandOff(job);
        job.hwnd->ShowProgressControl(kivra_dlg::IDC_FILE_BAR, false);
        job.hwnd->ShowProgressControl(kivra_dlg::IDC_FILE_LABEL, false);
    }

    if (!walk.complete) {
        ShowJobMessage(job, msg::kUpdateFailed, MB_ICONWARNING);
        return;
    }
    if (walk.downloads == 0) {
        SetOutcome(job, UpdateOutcome::UpToDate);
        if (!job.batch) {
            ShowJobMessage(job, msg::kUpToDate, MB_ICONINFORMATION);
        }
        return;
    }
    // The card's files are in place (new ones possibly still in memory: they are written out
    // first, so the record never names a file the card lacks); if their record cannot be kept, the
    // next run must not be told that all is well, so this counts as a failed write (numbered 0: no
    // list entry).
    if (!SyncCard() || !WriteCredentialsFile(job.serial, job.password) || !WriteVersionFile(list)) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {0});
        ShowJobMessage(job, msg::kUpdateFailed, MB_ICONWARNING);
        return;
    }
    SetOutcome(job, UpdateOutcome::Updated);
    if (!job.batch) {
        ShowJobMessage(job, msg::kUpdateComplete, MB_ICONINFORMATION);
    }
}

}  // namespace kivra
