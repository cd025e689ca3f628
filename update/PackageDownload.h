// The file-list reply: the card is brought in line with the list. The log folder goes up first;
// then each entry's card copy is compared (size and MD5, or the previous ver.dat) and fetched
// from script/get.php when it differs; then the closing request, the stylesheet deployment, the
// record of the card's new state and the report.
#pragma once

#include <vector>

#include "update/FileRecord.h"

namespace kivra {

class HttpClient;
struct UpdateJob;

// Card files the package download keeps.
inline constexpr char kVersionFile[] = "ver.dat";

struct WalkResult {
    bool complete = false;  // every entry was handled
    int downloads = 0;
    bool stylesheetFetched = false;
};

// The whole phase, from the log upload to the report.
void RunPackageDownload(UpdateJob& job, HttpClient& mainClient, std::vector<FileRecord>& list);

// The walk over the list on `mainClient` (progress handler installed, controls shown). Updates
// each record's md5 to the card copy's digest; stops at the first failure, after its message.
WalkResult WalkFileList(UpdateJob& job, HttpClient& mainClient, std::vector<FileRecord>& list,
                        const std::vector<FileRecord>* previous);

}  // namespace kivra
