// The worker behind "Start update": the thread procedure and the job body.
#pragma once

namespace kivra {

struct UpdateJob;

// The thread procedure: runs the job, posts WM_JOB_FINISHED and, in batch mode, WM_JOB_EXIT
// with wParam 0, then deletes the job. Returns the job's result.
int UpdateWorker(UpdateJob* job);

// The job body: credentials, the update check and what its reply asks for. Returns 0, or 1 when
// memory for the file list could not be had. Every outcome has been shown to the user.
int RunUpdateJob(UpdateJob& job);

}  // namespace kivra
