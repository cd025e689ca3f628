/*
 * Keeps a process-wide list of the absolute paths of the temporary files this run has made, so
 * that EndRunInterrupted can remove them before the process exits. CreateTemporaryFile picks a
 * random name, creates the file and registers it while holding the registry's lock.
 * RemoveTemporaryFile and UnregisterTemporaryFile undo that under the same lock.
 * RemoveLeftoverTemporaries sweeps the current directory for names with the temporary pattern that
 * are not in the list. The registry also holds the interruption's announcement, the started flag
 * and the child to forward interruptions to.
 */
#include "card/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <random>
#include <vector>

#include "card/InterruptHandling.h"
#include "platform/DirectoryListing.h"
#include "platform/FileSystem.h"

namespace kivra {

namespace {

struct Registry {
    // Recursive because CreateTemporaryFile holds it through LockTemporaryFiles and then
    // RegisterTemporaryFile locks it again on the same thread, and RemoveTemporaryFile does the
    // same with UnregisterTemporaryFile; a plain mutex would deadlock there.
    std::recursive_mutex mutex;
    std::vector<std::string> paths;
    std::function<void(int)> announce;
    bool started = false;
    // Atomic because the signal-waiting thread reads it through InterruptForwardTarget without
    // taking the mutex.
    std::atomic<pid_t> forwardTo{0};
};

// Lives until the process ends: the interruption may come while any thread uses it.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// `prefix` and six letters nobody can guess.
std::string TemporaryName(const std::string& prefix) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded once, so threads making files at the same time never share
    // its state.
    thread_local std::mt19937 random{std::random_device{}()};
    // sizeof counts the closing NUL, so 62 letters give 63 and the highest index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
        name += kLetters[pick(random)];
    }
    return name;
}

std::string Absolute(const std::string& path) {
    if (IsAbsolutePath(path)) {
        return path;
    }
    const std::string current = CurrentDirectory();
    // When the current directory cannot be had, the path is kept relative.
    return current.empty() ? path : current + "/" + path;
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockTemporaryFiles() {
    return std::unique_lock(TheRegistry().mutex);
}

void RegisterTemporaryFile(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.paths.push_back(Absolute(path));
}

bool CreateTemporaryFile(const std::string& prefix, uint32_t mode, NewFile& file,
                         std::string& path) {
    auto lock = LockTemporaryFiles();
    // The loop goes on only when Create reports that the name already existed; any other failure
    // returns at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName(prefix);
        bool exists = false;
        if (file.Create(temp, &exists, mode)) {
            // Registered before the lock is released, so an interruption, which needs the same
            // lock, never finds a created file that is missing from the list.
            RegisterTemporaryFile(temp);
            path = std::move(temp);
            return true;
        }
        if (!exists) {
            return false;
        }
    }
    return false;
}

void RemoveTemporaryFile(NewFile& file, std::string& path) {
    if (file.isOpen()) {
        file.Close();
    }
    // An empty path means nothing was made or it was already removed, so a second call does
    // nothing.
    if (!path.empty()) {
        auto lock = LockTemporaryFiles();
        RemoveFile(path);
        UnregisterTemporaryFile(path);
        path.clear();
    }
}

void UnregisterTemporaryFile(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const std::string absolute = Absolute(path);
    // Only the first match goes, so a path registered twice stays listed once.
    auto found = std::find(registry.paths.begin(), registry.paths.end(), absolute);
    if (found != registry.paths.end()) {
        registry.paths.erase(found);
    }
}

void EndRunInterrupted(int signal) {
    Registry& registry = TheRegistry();
    // Never released: the process ends while holding it, so no file is created or renamed after
    // the removal below.
    registry.mutex.lock();
    // The mutex is recursive, so a thread that already holds LockTemporaryFiles can end the run
    // here without deadlocking.
    for (const std::string& path : registry.paths) {
        RemoveFile(path);
    }
    if (registry.announce) {
        registry.announce(signal);
    }
    // _Exit runs no atexit handlers or static destructors; SIGTERM's 15, for example, exits with
    // 143.
    std::_Exit(128 + signal);
}

void SetInterruptAnnouncement(std::function<void(int)> announce) {
    TheRegistry().announce = std::move(announce);
    // A plain bool: it is set before the other threads start.
    TheRegistry().started = true;
}

void ForwardInterruptsTo(pid_t child) {
    TheRegistry().forwardTo.store(child);
}

pid_t InterruptForwardTarget() {
    return TheRegistry().forwardTo.load();
}

bool InterruptHandlingStarted() {
    return TheRegistry().started;
}

bool IsTemporaryFileName(const std::string& name) {
    // ".~" + at least one character + "." + six from mkstemp's alphabet.
    if (name.size() < 2 + 1 + 1 + 6 || !name.starts_with(".~") || name[name.size() - 7] != '.') {
        return false;
    }
    return std::all_of(name.end() - 6, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

int RemoveLeftoverTemporaries() {
    std::vector<DirectoryEntry> entries;
    // A listing that fails counts as nothing removed.
    if (!ListDirectory(".", entries)) {
        return 0;
    }
    int removed = 0;
    for (const DirectoryEntry& entry : entries) {
        // Regular files only (the listing leaves links and special files out), and never one
        // this run has open.
        if (entry.folder || !IsTemporaryFileName(entry.name)) {
            continue;
        }
        Registry& registry = TheRegistry();
        // Locked for each entry, so no file can be registered between the check and the removal.
        std::lock_guard lock(registry.mutex);
        const std::string absolute = Absolute(entry.name);
        if (std::find(registry.paths.begin(), registry.paths.end(), absolute) !=
            registry.paths.end()) {
            continue;
        }
        if (RemoveFile(entry.name)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace kivra
