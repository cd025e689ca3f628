/*
 * Keeps uploaded logs below the uploads root in serial/session/folder paths, with a journal in the
 * state so an upload interrupted by a crash can be undone. Store writes the contents to a randomly
 * named file in the staging folder, recorded first by BeginIncomingUpload, hard-links it into its
 * folder under a free name, syncs, then CommitUpload replaces the journal row by the upload's row
 * and the staged name is removed. Recover, run before the server takes requests, undoes each
 * journal row left behind, removing any copy already linked into place by matching its inode, then
 * empties the staging folder.
 */
#include "server/UploadStore.h"

#include "server/InputChecks.h"
#include "server/RandomToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

// Lexical only, with no links resolved: "/u/a/b" against "/u" gives "a/b" and true, "/v/x" gives
// "../v/x" and false, and "/u" itself gives "." and true.
bool IsInside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

// False when open or fsync fails; errno is then left from the failing call for the caller's
// message.
bool SyncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFolder(const fs::path& folder) {
    // Syncing a folder keeps the entries just made in it across a power cut.
    return SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

// Creates `relative` below `root` one private folder at a time, syncing each parent that got a
// new entry, so the path to a synced file survives a power cut too.
bool MakeFolders(const fs::path& root, const fs::path& relative, std::string* error) {
    fs::path folder = root;
    for (const auto& part : relative) {
        const fs::path next = folder / part;
        // Each new folder is private to the server's user; an existing one is reused, and its
        // parent is synced only when an entry was added.
        if (mkdir(next.c_str(), 0700) == 0) {
            if (!SyncFolder(folder)) {
                *error = "cannot sync " + folder.string() + ": " + std::strerror(errno);
                return false;
            }
        } else if (errno != EEXIST) {
            *error = "cannot create the upload folder: " + std::string(std::strerror(errno));
            return false;
        }
        folder = next;
    }
    return true;
}

// Loops over short writes and retries EINTR; on false, errno describes the failed write.
bool WriteAll(int fd, std::string_view contents) {
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

UploadStore::UploadStore(fs::path uploadsRoot, StateStore& state)
    : root_(std::move(uploadsRoot)), state_(state) {}

std::string UploadStore::Recover() {
    std::error_code ec;
    // Logs may hold what the tool saw of its owner's vehicles: the server's user only.
    chmod(root_.c_str(), 0700);
    fs::create_directories(staging(), ec);
    chmod(staging().c_str(), 0700);
    size_t undone = 0;
    // Each journal row still present is an upload whose own row was never committed.
    for (const IncomingUpload& incoming : state_.ListIncomingUploads()) {
        const fs::path staged = staging() / incoming.stagedName;
        struct stat stagedStat {};
        // A link count above 1 means the link into place succeeded before the crash;
        // IsPlainFileName keeps the stored name from reaching outside the staging folder.
        if (IsPlainFileName(incoming.stagedName) && lstat(staged.c_str(), &stagedStat) == 0 &&
            stagedStat.st_nlink > 1) {
            // Linked into place before the crash: find that name by the shared inode.
            const fs::path folder = root_ / fs::path(incoming.folder);
            // A missing or unreadable folder sets `ec` and the loop sees no entries; matching on
            // device as well as inode avoids removing a file on another file system.
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                struct stat entryStat {};
                if (lstat(entry.path().c_str(), &entryStat) == 0 &&
                    entryStat.st_ino == stagedStat.st_ino &&
                    entryStat.st_dev == stagedStat.st_dev && IsInside(entry.path(), root_)) {
                    fs::remove(entry.path(), ec);
                }
            }
        }
        // The row is dropped whether or not a placed copy was found, and each dropped row is
        // counted as undone.
        state_.DropIncomingUpload(incoming.id);
        ++undone;
    }
    // Whatever is left in staging is either part of an undone upload or a kept upload's second
    // name (a crash after step 4).
    size_t staged = 0;
    for (const auto& entry : fs::directory_iterator(staging(), ec)) {
        fs::remove(entry.path(), ec);
        ++staged;
    }
    SyncFolder(staging());
    // Nothing to report gives an empty string, which Start does not log.
    if (undone == 0 && staged == 0) {
        return {};
    }
    return "uploads: undid " + std::to_string(undone) +
           " upload(s) interrupted before their row was kept; removed " + std::to_string(staged) +
           " staged file(s)";
}

std::optional<UploadRecord> UploadStore::Store(std::string_view serial, int64_t sessionId,
                                               std::string_view dir, std::string_view name,
                                               std::string_view contents, std::string* error) {
    // sessionId must be positive; an empty dir puts the upload directly in the session's folder.
    if (!IsSafeSerial(serial) || (!dir.empty() && !IsSafeRelativeDir(dir)) ||
        !IsPlainFileName(name) || sessionId <= 0) {
        *error = "unsafe upload name";
        return std::nullopt;
    }
    // Serial "A1", session 7 and dir "logs/x" give "A1/7/logs/x".
    fs::path relative = fs::path(std::string(serial)) / std::to_string(sessionId);
    if (!dir.empty()) {
        relative /= fs::path(std::string(dir));
    }
    // The folders exist before canonicalisation, so weakly_canonical resolves every part of the
    // path, any planted link included.
    if (!MakeFolders(root_, relative, error)) {
        return std::nullopt;
    }
    // Names are checked above; this also catches a symbolic link planted inside the tree.
    std::error_code ec;
    const fs::path canonicalRoot = fs::weakly_canonical(root_, ec);
    const fs::path sessionRoot = canonicalRoot / std::string(serial) / std::to_string(sessionId);
    const fs::path folder = ec ? fs::path() : fs::weakly_canonical(root_ / relative, ec);
    // The resolved folder must be the session's folder or below it.
    if (ec || (folder != sessionRoot && !IsInside(folder, sessionRoot))) {
        *error = "upload folder outside the session's folder";
        return std::nullopt;
    }

    const auto token = MakeRandomToken();
    if (!token) {
        *error = "no random numbers";
        return std::nullopt;
    }
    // The first 24 characters of the token name the staged file; O_EXCL on open below refuses a
    // name already present.
    const std::string stagedName = token->substr(0, 24);
    const fs::path staged = staging() / stagedName;
    // The journal row exists before the file is written, so a crash at any later step is found by
    // Recover.
    const auto incomingId = state_.BeginIncomingUpload(
        folder.lexically_relative(canonicalRoot).generic_string(), stagedName);
    if (!incomingId) {
        *error = "cannot record the upload in the state";
        return std::nullopt;
    }
    // Removes the placed name when given, the staged file and the journal row, and returns nullopt
    // so each failure can return it directly.
    auto undo = [&](const std::string& why, const fs::path& placed) {
        std::error_code ignored;
        if (!placed.empty()) {
            fs::remove(placed, ignored);
        }
        fs::remove(staged, ignored);
        state_.DropIncomingUpload(*incomingId);
        *error = why;
        return std::nullopt;
    };

    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return undo("cannot write the upload: " + std::string(std::strerror(errno)), {});
    }
    const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    // errno is saved before close, which could change it.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        return undo("cannot write the upload: " + std::string(std::strerror(writeError)), {});
    }

    const std::string base(name);
    fs::path target;
    // Names are tried as "x.log", "x.log.1" and so on up to "x.log.999"; an existing name tries
    // the next, any other link error undoes the upload.
    for (int attempt = 0; attempt < 1000 && target.empty(); ++attempt) {
        const fs::path candidate =
            folder / (attempt == 0 ? base : base + "." + std::to_string(attempt));
        if (!IsInside(candidate, sessionRoot)) {
            break;
        }
        // A hard link never replaces an existing file, so two uploads of one name cannot
        // overwrite each other.
        if (link(staged.c_str(), candidate.c_str()) == 0) {
            target = candidate;
        } else if (errno != EEXIST) {
            return undo("cannot store the upload: " + std::string(std::strerror(errno)), {});
        }
    }
    if (target.empty()) {
        return undo("cannot store the upload: no free name", {});
    }
    // The folder is synced so the new name survives a power cut before its row is committed.
    if (!SyncFolder(folder)) {
        return undo("cannot sync the upload folder: " + std::string(std::strerror(errno)), target);
    }

    UploadRecord record;
    record.serial = std::string(serial);
    record.sessionId = sessionId;
    record.dir = std::string(dir);
    record.name = std::string(name);
    record.storedPath = target.lexically_relative(canonicalRoot).generic_string();
    record.size = static_cast<int64_t>(contents.size());
    // On failure the placed name is removed with the rest, so nothing is kept without its row.
    if (!state_.CommitUpload(*incomingId, record)) {
        return undo("cannot record the upload in the state", target);
    }
    // The file stays under its target name through the hard link; a crash before this line leaves
    // the staged name, which Recover removes.
    fs::remove(staged, ec);
    return record;
}

}  // namespace kivra::server
