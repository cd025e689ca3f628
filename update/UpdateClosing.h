// The end of a file-list run, whether its walk completed or stopped: the closing request
// ("f=-1"), the stylesheet, the records of a complete run with downloads (ver.dat, pass.ini)
// and the report.
#pragma once

#include <vector>

#include "update/FileRecord.h"
#include "update/PackageDownload.h"

namespace kivra {

class HttpClient;
struct UpdateJob;

void CloseUpdate(UpdateJob& job, HttpClient& mainClient, const std::vector<FileRecord>& list,
                 const WalkResult& walk);

}  // namespace kivra
