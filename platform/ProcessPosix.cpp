#include "platform/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace kivra {

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Double fork: the middle child starts a new session and forks the program's process, then ends
// at once, so the program is adopted by init and never becomes our zombie. Only async-signal-safe
// calls happen between fork and exec (argv is built beforehand). A close-on-exec pipe tells us
// whether the exec succeeded: it reads end-of-file on success and the errno otherwise.
bool SpawnDetached(const std::string& file, const std::vector<std::string>& argvText) {
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    for (const std::string& arg : argvText) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program < 0) {
            const int error = errno;
            WriteAll(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (program > 0) {
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Descriptors of ours (sockets, card files) are not the program's business.
        ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        ::execve(file.c_str(), argv.data(), environ);
        const int error = errno;
        WriteAll(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The executable that the shell would run for `name`, looked up before fork, because PATH search
// is not safe between fork and exec in a threaded process.
std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string ProgramPath() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return SpawnDetached(program, argv);
}

bool OpenWithDefaultApplication(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // A name beginning with '-' would read as an option of the opener.
    const std::string target = path[0] == '-' ? "./" + path : path;
    const std::string opener = FindInPath("xdg-open");
    return !opener.empty() && SpawnDetached(opener, {"xdg-open", target});
}

}  // namespace kivra
