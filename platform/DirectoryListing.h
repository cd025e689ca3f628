// Listing one folder, as the log upload and the stylesheet deployment walk the card.
#pragma once

#include <string>
#include <vector>

namespace kivra {

struct DirectoryEntry {
    std::string name;
    bool folder;  // otherwise a regular file
};

// The folder's folders and regular files, in the order the file system returns them, read
// whole before the caller changes anything in it. Symbolic links and other special files are
// left out, so a walk never leaves the card and cannot loop. False when the folder cannot be
// opened.
bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries);

}  // namespace kivra
