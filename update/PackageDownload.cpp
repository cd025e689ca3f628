#include "update/PackageDownload.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "card/CardFiles.h"
#include "card/DigestAhead.h"
#include "card/TemporaryFileAhead.h"
#include "job/JobMessageBoxes.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "res/ControlIds.h"
#include "tasks/LogUpload.h"
#include "update/ListEntryDownload.h"
#include "update/UpdateClosing.h"
#include "update/UtilityFiles.h"

namespace kivra {

namespace {

// The previous run's records; none when there is no readable ver.dat. A short record at its end
// is ignored.
std::optional<std::vector<FileRecord>> ReadPreviousRecords() {
    std::string bytes;
    if (!ReadWholeFile(kVersionFile, bytes)) {
        return std::nullopt;
    }
    std::vector<FileRecord> records;
    for (size_t offset = 0; offset + kFileRecordSize <= bytes.size(); offset += kFileRecordSize) {
        records.push_back(FileRecordFromVerDat(bytes.data() + offset));
    }
    return records;
}

// The digest the card's copy of `entry` must have to be current, if its size (`info`, the
// copy's stamp) and the records allow it to be; false when it is not current whatever its
// contents.
bool ExpectedDigest(const FileRecord& entry, const std::string& fsPath,
                    const std::vector<FileRecord>* previous, FileStamp& info,
                    uint8_t expected[16]) {
    const uint64_t size = GetFileStamp(fsPath, info) ? info.size : 0;
    if (size != entry.size) {
        return false;
    }
    if (entry.localDigest == 0) {
        std::memcpy(expected, entry.md5, 16);
        return true;
    }
    if (!previous) {
        return false;
    }
    const std::string_view path = RecordPath(entry);
    const std::string_view base = ListBaseName(path);
    for (const FileRecord& record : *previous) {
        const std::string_view recorded = RecordPath(record);
        if (recorded == path || recorded == base) {
            if (std::memcmp(record.revision, entry.revision, sizeof entry.revision) != 0) {
                return false;
            }
            std::memcpy(expected, record.md5, 16);
            return true;
        }
    }
    return false;
}

// Entries that name one file (the same path, or spellings that resolve alike): the card holds
// what the last of them left, so every record for that file carries its digest. Otherwise
// ver.dat would describe an earlier entry's bytes, and the file be fetched on every run.
// `paths` are the entries' card paths as the walk resolved them, one per entry.
void AlignRecordsOfOnePath(std::vector<FileRecord>& list, const std::vector<std::string>& paths) {
    std::map<std::string_view, const FileRecord*> last;
    for (size_t i = 0; i < list.size(); ++i) {
        last[paths[i]] = &list[i];
    }
    for (size_t i = 0; i < list.size(); ++i) {
        auto found = last.find(paths[i]);
        if (found != last.end() && found->second != &list[i]) {
            std::memcpy(list[i].md5, found->second->md5, sizeof list[i].md5);
        }
    }
}

// Is the card's copy of list[i] current? Fills `digest` with its MD5 when it was computed.
// While the copy is digested, the next entry's copy is digested ahead on `ahead`.
bool IsCurrent(const std::vector<FileRecord>& list, size_t i, const std::string& fsPath,
               const std::vector<FileRecord>* previous, DigestAhead& ahead, uint8_t digest[16]) {
    FileStamp info;
    uint8_t expected[16];
    if (!ExpectedDigest(list[i], fsPath, previous, info, expected)) {
        return false;
    }
    if (!ahead.Take(fsPath, info, digest)) {
        std::string nextPath;
        FileStamp nextInfo;
        uint8_t nextExpected[16];
        if (i + 1 < list.size() && ResolveCardPath(RecordPath(list[i + 1]), nextPath) &&
            ExpectedDigest(list[i + 1], nextPath, previous, nextInfo, nextExpected)) {
            ahead.Start(nextPath);
        }
        if (!ComputeFileDigest(fsPath, digest)) {
            return false;
        }
    }
    return std::memcmp(digest, expected, 16) == 0;
}

void ResetCurrentFile() {
    ProgressBoard.currentSize.store(0);
    ProgressBoard.currentPercent.store(0);
}

}  // namespace

WalkResult WalkFileList(UpdateJob& job, HttpClient& client, std::vector<FileRecord>& list,
                        const std::vector<FileRecord>* previous) {
    WalkResult walk;
    DigestAhead ahead;
    TemporaryFileAhead spare;
    const std::string programPath = Utf16ToUtf8(job.programPath);
    std::vector<std::string> paths;  // of the entries walked, for AlignRecordsOfOnePath
    paths.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (JobStopRequested()) {
            return walk;  // the window has closed: what is on the card stays as it is
        }
        FileRecord& entry = list[i];
        const int index = static_cast<int>(i);
        const std::string_view path = RecordPath(entry);
        std::string fsPath;
        if (!ResolveCardPath(path, fsPath) || IsUtilityFile(fsPath, programPath)) {
            ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {index + 1});
            return walk;
        }
        paths.push_back(fsPath);
        const std::string_view base = ListBaseName(path);
        uint8_t digest[16];
        const bool current = IsCurrent(list, i, fsPath, previous, ahead, digest);
        ProgressBoard.currentFile = Utf8ToUtf16(base);

        if (current) {
            if (entry.localDigest != 0) {
                std::memcpy(entry.md5, digest, 16);  // the next ver.dat carries the card's digest
            }
            ProgressBoard.filesDone.fetch_add(1);
            ResetCurrentFile();
            StatusHandOff(job);
            FileProgressHandOff(job);
            continue;
        }

        if (base == "table.css") {
            walk.stylesheetFetched = true;
        }
        ++walk.downloads;
        if (!DownloadListEntry(job, client, entry, index, fsPath, &spare)) {
            return walk;
        }
        StatusLog.Append(MessageCatalog::GetText(msg::kOk));
        ProgressBoard.filesDone.fetch_add(1);
        StatusHandOff(job);
        ProgressBoard.currentFile.clear();
        ResetCurrentFile();
        FileProgressHandOff(job);
    }
    walk.complete = true;
    AlignRecordsOfOnePath(list, paths);
    return walk;
}

void RunPackageDownload(UpdateJob& job, HttpClient& mainClient, std::vector<FileRecord>& list) {
    UploadLogDirectory(mainClient, kLogFolder);  // its outcome does not change the update

    const std::optional<std::vector<FileRecord>> previous = ReadPreviousRecords();
    mainClient.SetProgressHandler(DownloadProgress, &job);
    for (int control : kivra_dlg::kProgressControls) {
        job.hwnd->ShowProgressControl(control, true);
    }
    const WalkResult walk = WalkFileList(job, mainClient, list, previous ? &*previous : nullptr);
    CloseUpdate(job, mainClient, list, walk);
}

}  // namespace kivra
