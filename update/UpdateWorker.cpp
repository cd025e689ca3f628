/*
 * Runs one update job on its own thread. It marks the outcome Failed first, checks the credentials
 * and clears leftover temporaries. It then sets up two HTTP clients that share any discovered
 * proxy, runs the update check and, on a file list, the package download. UpdateWorker then
 * notifies the window and frees the job.
 */
#include "update/UpdateWorker.h"

#include <vector>

#include "card/TemporaryFiles.h"
#include "job/JobMessageBoxes.h"
#include "net/HttpClient.h"
#include "net/ProxyDiscovery.h"
#include "update/PackageDownload.h"
#include "update/UpdateCheck.h"

namespace kivra {

int RunUpdateJob(UpdateJob& job) {
    // Failed is the default, so every early return leaves it set; only the later steps overwrite
    // it.
    if (job.outcome) {
        *job.outcome = UpdateOutcome::Failed;
    }
    if (job.serial.empty() || job.password.empty()) {
        ShowJobMessage(job, msg::kNeedCredentials, MB_OK);
        return 0;
    }
    // What a killed run (SIGKILL, a power cut) left in the card's root.
    RemoveLeftoverTemporaries();
    ProgressBoard.filesDone.store(0);
    StatusLog.Replace(MessageCatalog::GetText(msg::kConnecting));
    StatusHandOff(job);

    HttpClient mainClient;
    HttpClient downloadClient;
    std::u16string proxy;
    if (DiscoverProxy(proxy)) {
        mainClient.SetProxy(proxy);
        downloadClient.SetProxy(proxy);
    }

    std::vector<FileRecord> list;
    // OutOfMemory is the only case that returns 1.
    switch (RunUpdateCheck(job, mainClient, downloadClient, list)) {
        case UpdateCheckResult::OutOfMemory:
            return 1;
        case UpdateCheckResult::Ended:
            return 0;
        case UpdateCheckResult::FileList:
            RunPackageDownload(job, mainClient, list);
            return 0;
    }
    return 0;
}

int UpdateWorker(UpdateJob* job) {
    const int result = RunUpdateJob(*job);
    job->hwnd->PostJobMessage(WM_JOB_FINISHED, 0, 0);
    if (job->batch) {
        job->hwnd->PostJobMessage(WM_JOB_EXIT, 0, 0);
    }
    // The job is deleted only after its window pointer has been used for both posts.
    delete job;
    return result;
}

}  // namespace kivra
