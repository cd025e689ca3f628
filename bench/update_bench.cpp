// Runs one update job headless, in batch mode, on a card folder, and prints how long it took
// and the process's peak memory. The server is the one UPDATE_SERVER_URL names.
//
//   update_bench --card DIR [--serial S] [--password P]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/MessageCatalog.h"
#include "job/UpdateJob.h"
#include "net/HttpClient.h"
#include "platform/Text.h"
#include "support/ScriptedJobWindow.h"
#include "update/UpdateWorker.h"

namespace {

// Maps the outcome to the word printed after outcome=. Failed, and any value outside the enum,
// gives "failed".
const char* OutcomeName(kivra::UpdateOutcome outcome) {
    switch (outcome) {
        case kivra::UpdateOutcome::UpToDate:
            return "up-to-date";
        case kivra::UpdateOutcome::Updated:
            return "updated";
        case kivra::UpdateOutcome::ClientDownloaded:
            return "client-downloaded";
        case kivra::UpdateOutcome::Failed:
            break;
    }
    return "failed";
}

}  // namespace

int main(int argc, char** argv) {
    std::string card;
    std::string serial = "123456789";
    std::string password = "bench-pass";
    // Flags are read in pairs. Unknown flags and a last flag with no value are ignored, and serial
    // and password keep their fixed defaults when not given.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--card") == 0) {
            card = argv[i + 1];
        } else if (std::strcmp(argv[i], "--serial") == 0) {
            serial = argv[i + 1];
        } else if (std::strcmp(argv[i], "--password") == 0) {
            password = argv[i + 1];
        }
    }
    // The card folder becomes the working directory before the job runs. An empty or unreachable
    // folder prints the usage line and exits with 2.
    if (card.empty() || chdir(card.c_str()) != 0) {
        std::fprintf(stderr, "usage: update_bench --card DIR [--serial S] [--password P]\n");
        return 2;
    }
    kivra::EnsureCurlGlobalInit();
    kivra::MessageCatalog::SelectLanguage(1033);

    kivra::ScriptedJobWindow window;
    window.SetRecordSnapshots(false);
    kivra::UpdateOutcome outcome = kivra::UpdateOutcome::Failed;
    auto* job = new kivra::UpdateJob;
    job->hwnd = &window;
    job->serial = kivra::Utf8ToUtf16(serial);
    job->password = kivra::Utf8ToUtf16(password);
    job->batch = 1;
    job->outcome = &outcome;

    const auto start = std::chrono::steady_clock::now();
    // UpdateWorker is called directly, so the job runs on this thread and the elapsed time covers
    // all of it.
    kivra::UpdateWorker(job);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    rusage usage{};
    // ru_maxrss is the process's peak resident size, in KiB on Linux, and it is printed as
    // peak_rss_kib.
    getrusage(RUSAGE_SELF, &usage);
    // Messages the job showed go to standard error with their type in hex, so standard output
    // carries only the result line.
    for (const auto& [text, type] : window.messages()) {
        std::fprintf(stderr, "message (%#x): %s\n", type, kivra::Utf16ToUtf8(text).c_str());
    }
    std::printf("outcome=%s seconds=%.3f peak_rss_kib=%ld\n", OutcomeName(outcome), elapsed.count(),
                usage.ru_maxrss);
    // Exits with 0 for updated or up-to-date. A downloaded client returns 1, the same as a
    // failure.
    return outcome == kivra::UpdateOutcome::Updated || outcome == kivra::UpdateOutcome::UpToDate
               ? 0
               : 1;
}
