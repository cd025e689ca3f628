#include "card/DigestAhead.h"

#include <algorithm>

#include "card/CardFiles.h"

namespace kivra {

DigestAhead::~DigestAhead() {
    cancel_.store(true);  // the worker, destroyed next, then waits for little
}

void DigestAhead::Start(const std::string& path) {
    const bool started = worker_.Start([this, path] {
        uint8_t digest[16];
        FileStamp opened;
        ok_ = ComputeFileDigest(path, digest, &opened, &cancel_);
        std::copy(digest, digest + 16, digest_);
        opened_ = opened;
    });
    if (started) {
        path_ = path;
    }
}

bool DigestAhead::Take(const std::string& path, const FileStamp& now, uint8_t digest[16]) {
    if (path_ != path || !worker_.Finish()) {
        return false;
    }
    path_.clear();
    // A file that could not be read is left to the caller, which then meets the failure itself.
    if (!ok_ || !(opened_ == now)) {
        return false;
    }
    std::copy(digest_, digest_ + 16, digest);
    return true;
}

}  // namespace kivra
