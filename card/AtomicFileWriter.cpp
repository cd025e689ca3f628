#include "card/AtomicFileWriter.h"

#include "card/TemporaryFiles.h"

#include <algorithm>
#include <random>

#include "card/BackgroundDigest.h"

namespace kivra {

namespace {

// How much is written before the card is asked to start writing it out.
constexpr uint64_t kWriteBackBytes = 8 * 1024 * 1024;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `prefix` and six letters nobody can guess.
std::string TemporaryName(const std::string& prefix) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
        name += kLetters[pick(random)];
    }
    return name;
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
    if (!options_.temporaryInCardRoot || !OpenTemporary(".~download.")) {
        return false;
    }
    target_.clear();
    return true;
}

// A new name nobody can guess (nothing already there, a file or a link, is ever opened), with
// the mode asked for or the one an ordinary new file gets. A file that replaces one takes that
// one's mode at Commit. Registered, so that an interruption removes it.
bool AtomicFileWriter::OpenTemporary(const std::string& prefix) {
    auto lock = LockTemporaryFiles();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName(prefix);
        bool exists = false;
        if (file_.Create(temp, &exists, options_.newFileMode)) {
            RegisterTemporaryFile(temp);
            if (options_.digest) {
                digest_ = std::make_unique<BackgroundDigest>();
            }
            failed_ = false;
            written_ = 0;
            writeBackFrom_ = 0;
            temp_ = std::move(temp);
            return true;
        }
        if (!exists) {
            return false;
        }
    }
    return false;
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
    if (file_.isOpen()) {
        file_.Close();
    }
    if (!temp_.empty()) {
        auto lock = LockTemporaryFiles();
        RemoveFile(temp_);
        UnregisterTemporaryFile(temp_);
        temp_.clear();
    }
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
