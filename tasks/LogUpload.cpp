/*
 * Walks the log folder depth-first, uploading each file and then removing what went up, bottom-up.
 * One LogUploadWalk object serves one pass. Run checks that the root is a folder, then Walk
 * recurses through it and tells the server each subfolder's path before handling that subfolder's
 * entries. The shared failed_ flag is set by the first failed upload or removal. From then on it
 * blocks every later removal, while uploads go on, and Run reports success only if it was never
 * set.
 */
#include "tasks/LogUpload.h"

#include <string_view>
#include <vector>

#include "net/FormEncoding.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "platform/DirectoryListing.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kivra {

namespace {

class LogUploadWalk {
  public:
    LogUploadWalk(HttpClient& client, std::string root) : client_(client), root_(std::move(root)) {}

    bool Run() {
        if (GetPathKind(root_) != PathKind::Folder) {
            return true;  // no log folder: nothing to send
        }
        // The root's relative path is empty, so no logsetdir.php request is sent for the root's
        // own files.
        Walk(root_, "");
        return !failed_;
    }

  private:
    // `relative` is the folder's path below the root, '/'-separated; empty for the root.
    void Walk(const std::string& folder, const std::string& relative) {
        std::vector<DirectoryEntry> entries;
        if (!ListDirectory(folder, entries)) {
            return;  // cannot be entered: it stays, with everything in it
        }
        if (!relative.empty()) {
            SetServerFolder(relative);
        }
        for (const DirectoryEntry& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            if (entry.folder) {
                Walk(path, relative.empty() ? entry.name : relative + "/" + entry.name);
            } else {
                UploadFile(path, entry.name);
            }
        }
        // Comes after the loop, once every entry below has been handled, so a folder is removed
        // only after its contents. After any failure, this folder and every folder above it are
        // kept.
        if (!failed_ && !RemoveFolder(folder)) {
            failed_ = true;
        }
    }

    // The reply is not read; a failure here changes nothing.
    void SetServerFolder(const std::string& relative) {
        client_.ClearFields();
        client_.AddField(u"dir=" + EscapeFormValue(Utf8ToUtf16(relative)));
        client_.SetUrl(ServerScriptUrl(u"script/logsetdir.php"));
        client_.Perform();
        client_.ClearFields();
    }

    void UploadFile(const std::string& path, const std::string& name) {
        client_.ClearFields();
        client_.AddFormPart("file", HttpClient::FormPartKind::File, path);
        client_.AddFormPart("name", HttpClient::FormPartKind::Contents, name);
        client_.SetUrl(ServerScriptUrl(u"script/logupload.php"));
        // A non-zero result from Perform, or a status of 400 or above, counts as a failed upload.
        if (client_.Perform() != 0 || client_.responseCode() >= 400) {
            failed_ = true;
        }
        // The local file is deleted only when its upload succeeded and no earlier failure set the
        // flag; otherwise it stays on the card.
        if (!failed_ && !RemoveFile(path)) {
            failed_ = true;
        }
    }

    HttpClient& client_;
    const std::string root_;
    // Never reset during a walk, so one failure stops removal for everything handled after it.
    bool failed_ = false;
};

}  // namespace

bool UploadLogDirectory(HttpClient& client, const std::string& logRoot) {
    return LogUploadWalk(client, logRoot).Run();
}

}  // namespace kivra
