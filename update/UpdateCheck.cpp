/*
 * Sends the update request with a size cap and acts on the reply kind that ClassifyUpdateReply
 * picks. A file list is checked against its header count and converted to records. The
 * registration replies run the agreement and the registration form on mainClient. A new client is
 * fetched on downloadClient. Every branch except a well-formed list shows a message and returns
 * Ended.
 */
#include "update/UpdateCheck.h"

#include <new>

#include "job/JobMessageBoxes.h"
#include "job/UpdateProtocol.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "update/ClientUpdateDownload.h"

namespace kivra {

namespace {

// A list reply starts with a 4-byte header; bytes 2 and 3 hold the record count.
constexpr size_t kListHeader = 4;
// Shorter replies are rejected before the header is read, which also makes sure bytes 2 and 3
// exist.
constexpr size_t kShortestList = 30;
// 65535 is the largest count the two header bytes can hold, so the cap is 4 + 65535 × 284 =
// 18,611,944 bytes.
constexpr size_t kLongestReply = kListHeader + 65535 * kFileRecordSize;

// Reply 'U', or 'P' answered Yes: the agreement, then the form on the client whose cookies
// identify this check. No update follows in this run.
void RegisterOwner(UpdateJob& job, HttpClient& mainClient) {
    // Declining the agreement ends the run without showing the registration form.
    if (job.hwnd->RunAgreementDialog() != IDOK) {
        ShowJobMessage(job, msg::kPolicyRefused, MB_ICONWARNING);
        return;
    }
    // The form fills this in; it is read only when the form returns IDOK.
    int32_t result = 0;
    if (job.hwnd->RunRegistrationForm(mainClient, result) != IDOK) {
        ShowJobMessage(job, msg::kRegistrationRequired, MB_ICONERROR);
    } else if (result != 0) {
        ShowJobMessage(job, msg::kRegistrationFailed, MB_ICONWARNING);
    } else {
        ShowJobMessage(job, msg::kCheckEmail, MB_ICONINFORMATION);
    }
}

UpdateCheckResult ReadFileList(UpdateJob& job, std::string_view reply,
                               std::vector<FileRecord>& list) {
    if (reply.size() < kShortestList) {
        ShowJobMessage(job, msg::kInvalidResponse, MB_ICONWARNING);
        return UpdateCheckResult::Ended;
    }
    // The count is read big-endian: header bytes 0x01 0x02 give 258 records.
    const size_t count =
        static_cast<size_t>(static_cast<uint8_t>(reply[2])) * 256 + static_cast<uint8_t>(reply[3]);
    // The length must match exactly: a count of 2 needs 4 + 568 = 572 bytes. A count of 0 would
    // need only 4 bytes, which the length floor already rejected, so any list accepted here has at
    // least one record.
    if (reply.size() != kListHeader + kFileRecordSize * count) {
        job.hwnd->ShowMessage(
            FormatText(u"%s (#2)", {MessageCatalog::GetText(msg::kInvalidResponse)}),
            MB_ICONWARNING);
        return UpdateCheckResult::Ended;
    }
    ProgressBoard.filesTotal.store(static_cast<int32_t>(count));
    if (!ConvertFileList(reply, count, list)) {
        job.hwnd->ShowMessage(u"Internal Error #1", MB_OK);
        return UpdateCheckResult::OutOfMemory;
    }
    return UpdateCheckResult::FileList;
}

}  // namespace

// Only the reserve can throw here; after it, every push_back stays within the capacity and does
// not reallocate.
bool ConvertFileList(std::string_view reply, size_t count, std::vector<FileRecord>& list) {
    try {
        // The list is cleared first so records from an earlier call are not mixed in.
        list.clear();
        list.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        list.push_back(FileRecordFromWire(reply.data() + kListHeader + i * kFileRecordSize));
    }
    return true;
}

UpdateCheckResult RunUpdateCheck(UpdateJob& job, HttpClient& mainClient, HttpClient& downloadClient,
                                 std::vector<FileRecord>& list) {
    mainClient.AddField(UpdateRequestBody(job.serial, job.password, job.notify, job.batch));
    mainClient.SetUrl(ServerScriptUrl(kUpdateScript));
    // No valid reply is longer than a full list; a longer one is not kept in memory.
    mainClient.SetResponseLimit(kLongestReply);
    const int result = mainClient.Perform();
    // Checked before the result, so an oversized reply is reported as invalid whatever Perform
    // returned.
    const bool tooLarge = mainClient.responseTooLarge();
    // The cap is cleared right after this request, before any branch reuses mainClient.
    mainClient.SetResponseLimit(0);
    if (tooLarge) {
        ShowJobMessage(job, msg::kInvalidResponse, MB_ICONWARNING);
        return UpdateCheckResult::Ended;
    }
    if (result != 0) {
        ShowJobMessage(job, msg::kCannotConnect, MB_OK);
        return UpdateCheckResult::Ended;
    }
    // A copy of its own: the registration form and the downloads reuse the client.
    const std::string reply(mainClient.body());

    switch (ClassifyUpdateReply(reply)) {
        case UpdateReply::ClientUpdate:
            // The outcome is recorded only when the download succeeded and the job has somewhere
            // to store it.
            if (DownloadNewClient(job, downloadClient, reply) && job.outcome) {
                *job.outcome = UpdateOutcome::ClientDownloaded;
            }
            return UpdateCheckResult::Ended;
        case UpdateReply::Incorrect:
            ShowJobMessage(job, msg::kIncorrectCredentials, MB_OK);
            return UpdateCheckResult::Ended;
        case UpdateReply::FileList:
            return ReadFileList(job, reply, list);
        case UpdateReply::Pending:
            // Only a Yes leads on to the agreement and the registration form.
            if (ShowJobMessage(job, msg::kConfirmationPending, MB_YESNO | MB_ICONQUESTION) ==
                IDYES) {
                RegisterOwner(job, mainClient);
            }
            return UpdateCheckResult::Ended;
        case UpdateReply::Unregistered:
            RegisterOwner(job, mainClient);
            return UpdateCheckResult::Ended;
        case UpdateReply::Malformed:
            ShowJobMessage(job, msg::kInvalidResponse, MB_OK);
            return UpdateCheckResult::Ended;
        // Falls through to the shared invalid-response message after the switch.
        case UpdateReply::Invalid:
            break;
    }
    ShowJobMessage(job, msg::kInvalidResponse, MB_ICONWARNING);
    return UpdateCheckResult::Ended;
}

}  // namespace kivra
