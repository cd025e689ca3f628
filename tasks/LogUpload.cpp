#include "tasks/LogUpload.h"

#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/FormEncoding.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "platform/Text.h"

namespace kivra {

namespace {

struct Entry {
    std::string name;
    bool folder;
};

// The folder's entries in the order the file system gives them, read before anything in it is
// deleted. Links and other special files are left out: they are not the tool's logs.
bool ListFolder(const std::string& folder, std::vector<Entry>& entries) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    while (const dirent* item = readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + item->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
            entries.push_back({std::string(name), S_ISDIR(info.st_mode)});
        }
    }
    closedir(dir);
    return true;
}

class LogUploadWalk {
  public:
    LogUploadWalk(HttpClient& client, std::string root) : client_(client), root_(std::move(root)) {}

    bool Run() {
        struct stat info;
        if (lstat(root_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return true;  // no log folder: nothing to send
        }
        Walk(root_, "");
        return !failed_;
    }

  private:
    // `relative` is the folder's path below the root, '/'-separated; empty for the root.
    void Walk(const std::string& folder, const std::string& relative) {
        std::vector<Entry> entries;
        if (!ListFolder(folder, entries)) {
            return;  // cannot be entered: it stays, with everything in it
        }
        if (!relative.empty()) {
            SetServerFolder(relative);
        }
        for (const Entry& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            if (entry.folder) {
                Walk(path, relative.empty() ? entry.name : relative + "/" + entry.name);
            } else {
                UploadFile(path, entry.name);
            }
        }
        if (!failed_ && rmdir(folder.c_str()) != 0) {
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
        if (client_.Perform() != 0 || client_.responseCode() >= 400) {
            failed_ = true;
        }
        if (!failed_ && unlink(path.c_str()) != 0) {
            failed_ = true;
        }
    }

    HttpClient& client_;
    const std::string root_;
    bool failed_ = false;
};

}  // namespace

bool UploadLogDirectory(HttpClient& client, const std::string& logRoot) {
    return LogUploadWalk(client, logRoot).Run();
}

}  // namespace kivra
