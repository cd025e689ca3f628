#include "card/AtomicFileWriter.h"

#include <algorithm>

#include "card/BackgroundDigest.h"
#include "card/TemporaryFileAhead.h"
#include "card/TemporaryFiles.h"

namespace kivra {

namespace {

// How much is written before the card is asked to start writing it out.
constexpr uint64_t kWriteBackBytes = 8 * 1024 * 1024;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter() : AtomicFileWriter(Options{}) {}

AtomicFileWriter::AtomicFileWriter(Options options) : options_(options) {}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::string& targetPath) {
    Abandon();
    if (targetPath.empty() || targetPath.back() == '/') {
        return false;
    }
    const std::string folder = options_.temporaryInCardRoot ? "" : FolderOf(targetPath);
    const std::string name = targetPath.substr(FolderOf(targetPath).size());
    if (!OpenTemporary(folder + ".~" + name + ".")) {
        return false;
    }
    target_ = targetPath;
    return true;
}

bool AtomicFileWriter::OpenInCardRoot() {
    Abandon();
    if (!options_.temporaryInCardRoot) {
        return false;
    }
    if (options_.ahead && options_.ahead->Take(file_, temp_)) {
        Opened();
    } else if (!OpenTemporary(kCardRootTemporaryPrefix)) {
        return false;
    }
    target_.clear();
    return true;
}

// With the mode asked for or the one an ordinary new file gets; a file that replaces one takes
// that one's mode at Commit. Registered, so that an interruption removes it.
bool AtomicFileWriter::OpenTemporary(const std::string& prefix) {
    if (!CreateTemporaryFile(prefix, options_.newFileMode, file_, temp_)) {
        return false;
    }
    Opened();
    return true;
}

void AtomicFileWriter::Opened() {
    if (options_.digest) {
        digest_ = std::make_unique<BackgroundDigest>();
    }
    failed_ = false;
    written_ = 0;
    writeBackFrom_ = 0;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
    if (!file_.isOpen() || failed_) {
        return false;
    }
    if (digest_) {
        digest_->Update(data, size);
    }
    if (!file_.Write(data, size)) {
        failed_ = true;
        return false;
    }
    written_ += size;
    if (written_ - writeBackFrom_ >= kWriteBackBytes) {
        file_.StartWriteBack(writeBackFrom_, written_ - writeBackFrom_);
        writeBackFrom_ = written_;
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    return Commit(target_);
}

bool AtomicFileWriter::Commit(const std::string& targetPath) {
    if (!file_.isOpen()) {
        return false;
    }
    if (targetPath.empty() || failed_) {
        Abandon();
        return false;
    }
    if (digest_) {
        const bool digested = digest_->Finish(result_);
        digest_.reset();
        if (!digested) {
            Abandon();
            return false;
        }
    }
    const bool replaces = GetPathKind(targetPath) != PathKind::Missing;
    if (replaces) {
        // The new copy keeps the mode of the one it replaces (where the card has modes).
        file_.TakeModeOf(targetPath);
    }
    // Every byte must be on the card before an old copy goes.
    const bool sync = !options_.syncOnlyReplacements || replaces;
    if (sync && !file_.Sync()) {
        Abandon();
        return false;
    }
    auto lock = LockTemporaryFiles();
    // A failed close can mean lost data on some file systems; the temp file then goes.
    if (!file_.Close() || !ReplaceFileWith(temp_, targetPath)) {
        RemoveFile(temp_);
        UnregisterTemporaryFile(temp_);
        temp_.clear();
        return false;
    }
    UnregisterTemporaryFile(temp_);
    temp_.clear();
    lock.unlock();
    if (!options_.syncOnlyReplacements) {
        SyncFolderOf(targetPath);
    }
    return true;
}

void AtomicFileWriter::Abandon() {
    digest_.reset();
    RemoveTemporaryFile(file_, temp_);
    failed_ = false;
}

void AtomicFileWriter::Digest(uint8_t out[16]) const {
    std::copy(result_, result_ + 16, out);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, uint32_t newFileMode) {
    AtomicFileWriter::Options options;
    options.newFileMode = newFileMode;
    AtomicFileWriter writer(options);
    return writer.Open(path) && writer.Write(contents.data(), contents.size()) && writer.Commit();
}

}  // namespace kivra
