/*
 * Lists one folder with readdir, skipping "." and "..". It keeps only folders and regular files as
 * lstat reports them, so a symbolic link is seen as a link and dropped.
 */
#include "platform/DirectoryListing.h"

#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace kivra {

bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) {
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
        // An entry that has vanished or cannot be examined is skipped rather than failing the
        // whole listing.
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

}  // namespace kivra
