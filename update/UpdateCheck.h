// The update check: one request to script/update.php, and the reply's first byte decides what
// the job does next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "update/FileRecord.h"

namespace kivra {

class HttpClient;
struct UpdateJob;

enum class UpdateCheckResult {
    Ended,        // the job is over (every reply but a file list); the user has been told
    FileList,     // `list` holds the card's files; the package download goes on
    OutOfMemory,  // "Internal Error #1" was shown; the job returns 1
};

// Sends the check on `mainClient` and handles the reply: credentials refused, registration
// (through the job's window, on `mainClient`), a new client (on `downloadClient`) or the list.
UpdateCheckResult RunUpdateCheck(UpdateJob& job, HttpClient& mainClient, HttpClient& downloadClient,
                                 std::vector<FileRecord>& list);

// The records of an 'L' reply already checked for its length; false when memory runs out.
bool ConvertFileList(std::string_view reply, size_t count, std::vector<FileRecord>& list);

}  // namespace kivra
