#include "update/CardDownload.h"

#include <algorithm>
#include <random>

namespace kivra {

CardDownload::CardDownload() = default;

CardDownload::~CardDownload() {
    Drop();
}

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
    if ((!file_.isOpen() && !OpenTemporary()) || !file_.Write(data, size) ||
        !md5_.Update(data, size)) {
        writeFailed_ = true;
        Drop();
        return false;
    }
    return true;
}

// A new file with an unguessable name in the card's root. O_EXCL, so nothing that is already
// there (a file, a link) is ever opened; the usual mode, as for any new file.
bool CardDownload::OpenTemporary() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".~download.";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        bool exists = false;
        if (file_.Create(name, &exists)) {
            temp_ = std::move(name);
            return true;
        }
        if (!exists) {
            return false;
        }
    }
    return false;
}

bool CardDownload::PutInPlace(const std::string& target) {
    if (writeFailed_ || !hasMarker()) {
        Drop();
        return false;
    }
    if (!file_.isOpen() && !OpenTemporary()) {
        return false;  // an empty file: nothing was written yet
    }
    uint8_t digest[16];
    const bool digested = md5_.Finish(digest);
    // Every byte must be on the card before an old copy goes. A file that is new to the card
    // replaces nothing: a crash can at worst leave it short, and the next run sees its size or
    // digest differ and fetches it again; the run's record is written only after a sync.
    const bool replacing = GetPathKind(target) != PathKind::Missing;
    const bool synced = !replacing || file_.Sync();
    const bool closed = file_.Close();
    if (!digested || !synced || !closed || !ReplaceFileWith(temp_, target)) {
        Drop();
        return false;
    }
    temp_.clear();
    std::copy(digest, digest + 16, digest_);
    return true;
}

void CardDownload::Digest(uint8_t out[16]) const {
    std::copy(digest_, digest_ + 16, out);
}

bool SyncCard() {
    return SyncCurrentVolume();
}

void CardDownload::Drop() {
    if (file_.isOpen()) {
        file_.Close();
    }
    if (!temp_.empty()) {
        RemoveFile(temp_);
        temp_.clear();
    }
}

}  // namespace kivra
