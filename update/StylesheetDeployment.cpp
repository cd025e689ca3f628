#include "update/StylesheetDeployment.h"

#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "card/CardFiles.h"

namespace kivra {

namespace {

constexpr char kSourceFolder[] = "Reports";
constexpr char kStylesheet[] = "table.css";

struct FolderId {
    dev_t device;
    ino_t inode;
};

// Walks `folder` depth-first, subfolders as the listing returns them. Links are not followed,
// so the walk stays on the card and cannot loop.
void ReplaceStylesheetCopies(const FolderId& source, const std::string& master,
                             const std::string& folder) {
    struct stat self;
    if (lstat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) {
        return;
    }
    // The master's own folder is recognised by identity, not by how its path is spelled.
    const bool isSource = self.st_dev == source.device && self.st_ino == source.inode;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> subfolders;
    std::vector<std::string> copies;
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
        if (S_ISDIR(info.st_mode)) {
            subfolders.push_back(path);
        } else if (S_ISREG(info.st_mode) && !isSource && name == kStylesheet) {
            copies.push_back(path);
        }
    }
    closedir(dir);
    for (const std::string& path : copies) {
        WriteFileAtomically(path, master);  // a failed copy leaves its target as it was
    }
    for (const std::string& path : subfolders) {
        ReplaceStylesheetCopies(source, master, path);
    }
}

}  // namespace

void DeployReportStylesheet() {
    std::string master;
    const bool haveMaster = ReadWholeFile(std::string(kSourceFolder) + "/" + kStylesheet, master);
    struct stat source;
    if (haveMaster && lstat(kSourceFolder, &source) == 0 && S_ISDIR(source.st_mode)) {
        ReplaceStylesheetCopies({source.st_dev, source.st_ino}, master, kSourceFolder);
    }
    // The folders are made whether or not there is a master, but never through a link that
    // leads off the card; their results are not looked at.
    std::string target;
    if (!ResolveCardPath("AppData\\DIZ\\Reports\\table.css", target)) {
        return;
    }
    MakeParentDirectories(target);
    if (haveMaster) {
        WriteFileAtomically(target, master);
    }
}

}  // namespace kivra
