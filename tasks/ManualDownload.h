// The user manual download behind the main dialog's "Download user manual" button: ask the
// server where the manual lies, fetch the PDF, let the user choose where to save it, write it
// there whole and open it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivra {

struct UpdateJob;

// The thread procedure: runs the job, posts WM_JOB_FINISHED, deletes the job. Returns 0.
int ManualWorker(UpdateJob* job);

// The job body. Every outcome has been shown to the user; returns 0.
int RunManualDownload(UpdateJob& job);

// The file name the save dialog proposes for the server's reply ("PDF AT: " and the address):
// what follows the last '/' at or before the fourth byte from the end, so a trailing "docs/"
// stays "docs/"; then only its last part, so no folder of the address reaches the proposal;
// at most 99 UTF-16 code units.
std::u16string ProposedManualName(std::string_view reply);

}  // namespace kivra
