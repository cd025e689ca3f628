#include "tasks/ManualDownload.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "card/AtomicFileWriter.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/JobMessageBoxes.h"
#include "job/JobWindow.h"
#include "job/UpdateJob.h"
#include "job/UpdateProtocol.h"
#include "net/HttpClient.h"
#include "net/ProxyDiscovery.h"
#include "net/ServerUrl.h"
#include "platform/Text.h"

namespace kivra {

namespace {

using namespace msg;

constexpr std::string_view kReplyPrefix = "PDF AT: ";
constexpr std::string_view kAddressPrefix = "PDF AT: http://";
constexpr size_t kMaxProposedName = 99;

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool EndsWithPdf(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".pdf";
}

}  // namespace

std::u16string ProposedManualName(std::string_view reply) {
    // Search backwards from the fourth byte from the end: a '/' among the last three bytes is
    // never the separator, so an address ending in "docs/" proposes "docs/".
    std::string_view name = reply;
    if (reply.size() >= 4) {
        for (size_t i = reply.size() - 4 + 1; i-- > 0;) {
            if (reply[i] == '/') {
                name = reply.substr(i + 1);
                break;
            }
        }
    }
    std::u16string text = Utf8ToUtf16(name);
    // A separator left inside the name (a '\', or a '/' among its last bytes before more
    // characters) would make the proposal a path; keep only the last part that has a name, and
    // whatever trailing separators follow it.
    size_t end = text.size();
    while (end > 0 && IsSeparator(text[end - 1])) {
        --end;
    }
    size_t start = end;
    while (start > 0 && !IsSeparator(text[start - 1])) {
        --start;
    }
    text.erase(0, start);
    const std::u16string_view bare = std::u16string_view(text).substr(0, end - start);
    if (bare.empty() || bare == u"." || bare == u"..") {
        return {};
    }
    if (text.size() > kMaxProposedName) {
        // Never cut a surrogate pair in half.
        size_t cut = kMaxProposedName;
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

int RunManualDownload(UpdateJob& job) {
    HttpClient manualClient;
    HttpClient pdfClient;
    if (job.serial.empty() || job.password.empty()) {
        ShowJobMessage(job, kNeedCredentials, MB_OK);
        return 0;
    }
    ProgressBoard.filesDone.store(0);
    StatusLog.Replace(MessageCatalog::GetText(kConnecting));
    StatusHandOff(job);

    std::u16string proxy;
    if (DiscoverProxy(proxy)) {
        manualClient.SetProxy(proxy);
        pdfClient.SetProxy(proxy);
    }

    manualClient.AddField(CredentialsBody(job.serial, job.password));
    manualClient.SetUrl(ServerScriptUrl(u"script/manual.php"));
    if (manualClient.Perform() != 0) {
        ShowJobMessage(job, kCannotConnect, MB_OK);
        return 0;
    }
    std::string reply(manualClient.body());
    // A NUL inside the address would silently cut it short on its way to libcurl, fetching
    // another address than the server named.
    if (reply.size() < 2 || !reply.starts_with(kAddressPrefix) ||
        reply.find('\0') != std::string::npos) {
        ShowJobMessage(job, kInvalidResponse, MB_OK);
        return 0;
    }
    const std::u16string proposedName = ProposedManualName(reply);
    StatusLog.Replace(MessageCatalog::GetText(kDownloadingManual));
    StatusHandOff(job);

    pdfClient.SetProgressHandler(ClientUpdateProgress, &job);
    pdfClient.SetUrl(std::string_view(reply).substr(kReplyPrefix.size()));
    const int downloaded = pdfClient.Perform();
    reply.clear();
    reply.shrink_to_fit();
    if (downloaded != 0) {
        ShowJobMessage(job, kErrorDownloadingData, MB_OK);
        return 0;
    }
    // The body stays in the client's buffer until the job ends; every byte of it is saved,
    // whatever the HTTP status.
    const std::string_view manual = pdfClient.body();

    const std::optional<std::string> path = job.hwnd->RunSaveDialog(proposedName);
    if (path) {
        // Whole or not at all: a failure leaves neither a truncated manual nor a temporary file.
        if (!WriteFileAtomically(*path, manual)) {
            ShowJobMessage(job, kCannotSave, MB_OK);
        } else if (EndsWithPdf(*path)) {
            job.hwnd->OpenDocument(*path);
        }
    }
    ProgressBoard.filesDone.store(0);
    ProgressBoard.filesTotal.store(0);
    StatusHandOff(job);
    return 0;
}

int ManualWorker(UpdateJob* job) {
    const int result = RunManualDownload(*job);
    job->hwnd->PostJobMessage(WM_JOB_FINISHED, 0, 0);
    delete job;
    return result;
}

}  // namespace kivra
