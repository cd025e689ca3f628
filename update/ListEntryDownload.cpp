#include "update/ListEntryDownload.h"

#include "card/CardFiles.h"
#include "card/TemporaryFileAhead.h"
#include "job/JobMessageBoxes.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "update/CardDownload.h"

namespace kivra {

bool DownloadListEntry(UpdateJob& job, HttpClient& client, FileRecord& entry, int index,
                       const std::string& fsPath, TemporaryFileAhead* ahead) {
    if (ahead) {
        ahead->Start();  // made while the status is shown and the request is answered
    }
    client.ResetResponse();
    client.ClearFields();
    client.SetUrl(ServerScriptUrl(u"script/get.php"));
    client.AddField(FormatText(u"f=%d", {index}));
    ProgressBoard.currentSize.store(entry.size);
    ProgressBoard.currentPercent.store(0);
    StatusLog.Append(MessageCatalog::GetText(msg::kDownloadingFile));
    StatusLog.Append(Utf8ToUtf16(RecordPath(entry)));
    // The request goes out while the dialog shows the line; the transfer touches neither the
    // log nor the counts, and nothing else happens before the dialog has taken them.
    BeginStatusHandOff(job);

    CardDownload download(ahead);
    client.SetResponseSink(&download);
    const int result = client.Perform();
    client.SetResponseSink(nullptr);
    FinishStatusHandOff();
    if (download.writeFailed()) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {index + 1});
        return false;
    }
    if (result != 0) {
        ShowJobMessage(job, msg::kDownloadFailed1, MB_OK);
        return false;
    }
    if (download.received() < 3) {
        ShowJobMessage(job, msg::kDownloadFailed2, MB_OK);
        return false;
    }
    AppendStatus(job, msg::kBytes, {static_cast<long long>(download.received() - 2)});
    if (!download.hasMarker()) {
        ShowJobMessage(job, msg::kDownloadFailed3, MB_OK);
        return false;
    }
    if (!MakeParentDirectories(fsPath)) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {index + 1001});
        return false;
    }
    if (!download.PutInPlace(fsPath)) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {index + 1});
        return false;
    }
    download.Digest(entry.md5);
    return true;
}

}  // namespace kivra
