// One entry of the file list fetched onto the card: script/get.php with "f=INDEX", the body
// streamed through a CardDownload and put in place, with its status lines and messages.
#pragma once

#include <string>

#include "update/FileRecord.h"

namespace kivra {

class HttpClient;
class TemporaryFileAhead;
struct UpdateJob;

// Fetches list entry `index` into `fsPath` (its resolved card path) on `client`, whose progress
// handler is installed. On success `entry.md5` holds the digest of the bytes written. False
// after the failure's message has been shown. With `ahead`, the temporary file is made there
// while the request is answered.
bool DownloadListEntry(UpdateJob& job, HttpClient& client, FileRecord& entry, int index,
                       const std::string& fsPath, TemporaryFileAhead* ahead = nullptr);

}  // namespace kivra
