#include "update/CardDownload.h"

namespace kivra {

CardDownload::CardDownload(TemporaryFileAhead* ahead)
    : writer_(AtomicFileWriter::Options{.temporaryInCardRoot = true,
                                        .syncOnlyReplacements = true,
                                        .digest = true,
                                        .ahead = ahead}) {}

bool CardDownload::Write(const char* data, size_t size) {
    // The first two bytes are the marker.
    while (received_ < 2 && size > 0) {
        marker_[received_] = *data;
        ++received_;
        ++data;
        --size;
    }
    received_ += size;
    if (size == 0 || !hasMarker()) {
        return true;  // a body without the marker is only counted; it is refused afterwards
    }
    if (writeFailed_) {
        return false;
    }
    if ((!writer_.isOpen() && !writer_.OpenInCardRoot()) || !writer_.Write(data, size)) {
        writeFailed_ = true;
        writer_.Abandon();
        return false;
    }
    return true;
}

bool CardDownload::PutInPlace(const std::string& target) {
    if (writeFailed_ || !hasMarker()) {
        writer_.Abandon();
        return false;
    }
    if (!writer_.isOpen() && !writer_.OpenInCardRoot()) {
        return false;  // an empty file: nothing was written yet
    }
    return writer_.Commit(target);
}

}  // namespace kivra
