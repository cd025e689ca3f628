#include "card/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "card/InterruptHandling.h"
#include "platform/DirectoryListing.h"
#include "platform/FileSystem.h"

namespace kivra {

namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::vector<std::string> paths;
    std::function<void(int)> announce;
    bool started = false;
    std::atomic<pid_t> forwardTo{0};
};

// Lives until the process ends: the interruption may come while any thread uses it.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::string Absolute(const std::string& path) {
    if (IsAbsolutePath(path)) {
        return path;
    }
    const std::string current = CurrentDirectory();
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

void UnregisterTemporaryFile(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const std::string absolute = Absolute(path);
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
    for (const std::string& path : registry.paths) {
        RemoveFile(path);
    }
    if (registry.announce) {
        registry.announce(signal);
    }
    std::_Exit(128 + signal);
}

void SetInterruptAnnouncement(std::function<void(int)> announce) {
    TheRegistry().announce = std::move(announce);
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
