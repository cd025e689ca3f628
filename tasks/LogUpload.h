// The tool's log folder goes to the server, one file per request, and leaves the card: every
// file that went up is deleted, then every folder that became empty, the log folder included.
// Silent: nothing is shown, and the update does not depend on the outcome.
#pragma once

#include <string>

namespace kivra {

class HttpClient;

// The log folder: "logs" at the card's root (the current directory).
inline constexpr char kLogFolder[] = "logs";

// Walks `logRoot` (a folder path below the current directory) depth-first in the order the
// file system lists it. Before the entries of each folder below the root it sends
// script/logsetdir.php "dir=" with the folder's path relative to the root ('/' between parts,
// UTF-8, escaped); every file goes to script/logupload.php as parts "file" and "name" on
// `client`, whose cookies are those of the update check. After the first failure (a transfer
// that failed, a reply of HTTP 400 or above, a file or folder that cannot be removed) files are
// still uploaded but nothing more is removed. Symbolic links are neither followed nor sent.
// True when everything went up and the root is gone.
bool UploadLogDirectory(HttpClient& client, const std::string& logRoot);

}  // namespace kivra
