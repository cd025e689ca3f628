#include "card/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <vector>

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
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) {
        return path;
    }
    return std::string(buffer) + "/" + path;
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
        unlink(path.c_str());
    }
    if (registry.announce) {
        registry.announce(signal);
    }
    std::_Exit(128 + signal);
}

void StartInterruptHandling(std::function<void(int)> announce) {
    TheRegistry().announce = std::move(announce);
    TheRegistry().started = true;
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) {
                continue;
            }
            if (const pid_t child = TheRegistry().forwardTo.load(); child > 0) {
                kill(child, signal);
                continue;
            }
            EndRunInterrupted(signal);
        }
    }).detach();
}

void ForwardInterruptsTo(pid_t child) {
    TheRegistry().forwardTo.store(child);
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
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return 0;
    }
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (!IsTemporaryFileName(name) ||
            fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        // A file this run has open is not left over.
        {
            Registry& registry = TheRegistry();
            std::lock_guard lock(registry.mutex);
            const std::string absolute = Absolute(name);
            if (std::find(registry.paths.begin(), registry.paths.end(), absolute) !=
                registry.paths.end()) {
                continue;
            }
            if (unlinkat(folder, name.c_str(), 0) == 0) {
                ++removed;
            }
        }
    }
    closedir(listing);
    return removed;
}

}  // namespace kivra
