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

// In the program's process, between fork and exec: the signal state of a fresh program, none of
// our descriptors but the standard three (and the program file's own, which a script's
// interpreter reads), then the exec, by descriptor when one is given.
void ExecProgram(const std::string& file, int programFd, char* const* argv, int report) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Descriptors of ours (sockets, card files) are not the program's business.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (programFd >= 0) {
        ::fcntl(programFd, F_SETFD, 0);
        ::fexecve(programFd, argv, environ);
    } else {
        ::execve(file.c_str(), argv, environ);
    }
    const int error = errno;
    WriteAll(report, &error, sizeof error);
    ::_exit(127);
}

// Whether the exec at the other end of `report` succeeded: end-of-file on success, the errno
// otherwise.
bool ExecSucceeded(int report) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report);
    return n == 0;
}

// Double fork: the middle child starts a new session and forks the program's process, then ends
// at once, so the program is adopted by init and never becomes our zombie. Only async-signal-safe
// calls happen between fork and exec (argv is built beforehand). A close-on-exec pipe tells us
// whether the exec succeeded: it reads end-of-file on success and the errno otherwise.
bool SpawnDetached(const std::string& file, int programFd,
                   const std::vector<std::string>& argvText) {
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
        ExecProgram(file, programFd, argv.data(), report[1]);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    const bool started = ExecSucceeded(report[0]);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    return SpawnDetached(program, -1, argv);
}

bool StartDetachedProcess(int programFd, const std::string& argv0,
                          const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.push_back(argv0);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return programFd >= 0 && SpawnDetached(argv0, programFd, argv);
}

pid_t StartChildProcess(int programFd, const std::string& argv0,
                        const std::vector<std::string>& arguments) {
    if (programFd < 0) {
        return -1;
    }
    std::vector<std::string> argvText;
    argvText.push_back(argv0);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& arg : argvText) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ExecProgram(argv0, programFd, argv.data(), report[1]);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return -1;
    }
    if (!ExecSucceeded(report[0])) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return child;
}

int WaitForChildProcess(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool OpenWithDefaultApplication(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // A name beginning with '-' would read as an option of the opener.
    const std::string target = path[0] == '-' ? "./" + path : path;
    const std::string opener = FindInPath("xdg-open");
    return !opener.empty() && SpawnDetached(opener, -1, {"xdg-open", target});
}

}  // namespace kivra
