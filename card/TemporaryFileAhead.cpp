#include "card/TemporaryFileAhead.h"

#include "card/TemporaryFiles.h"

namespace kivra {

TemporaryFileAhead::~TemporaryFileAhead() {
    worker_.Finish();
    RemoveTemporaryFile(file_, path_);
}

void TemporaryFileAhead::Start() {
    if (worker_.Started()) {
        return;  // one is made or being made
    }
    worker_.Start(
        [this] { made_ = CreateTemporaryFile(kCardRootTemporaryPrefix, mode_, file_, path_); });
}

bool TemporaryFileAhead::Take(NewFile& file, std::string& path) {
    if (!worker_.Finish() || !made_) {
        return false;  // the caller tries itself and meets the failure there
    }
    made_ = false;
    file.swap(file_);
    path.swap(path_);
    path_.clear();
    return true;
}

}  // namespace kivra
