/*
 * Runs child processes for tests. RunProcess forks, connects the child's stdin, stdout and stderr
 * to pipes, feeds the input and drains both outputs with poll until both close, then reaps the
 * child and decodes its status. BackgroundProcess starts a program with only stdout piped, hands
 * out its output line by line through ReadLine, and on destruction sends SIGTERM and reaps it.
 * Both build argv and envp with ExecArgs before forking, so the child only calls dup2, chdir,
 * execve and _exit.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The parent's environment, copied into each child unless overridden.
extern char** environ;

namespace kivra::test {

namespace {
// argv and envp built before fork, so the child only calls what is safe after fork.
struct ExecArgs {
    std::vector<std::string> args;
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    ExecArgs(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::optional<std::string>>& env) {
        args.push_back(program);
        args.insert(args.end(), arguments.begin(), arguments.end());
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // A name listed in env replaces the inherited entry. A nullopt value removes the
            // variable, for example {"LANG", nullopt} drops LANG.
            if (env.find(name) == env.end()) {
                envStrings.push_back(entry);
            }
        }
        for (const auto& [name, value] : env) {
            if (value) {
                envStrings.push_back(name + "=" + *value);
            }
        }
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto& e : envStrings) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
    }
};

// Follows the shell convention: a normal exit gives its code, and a signal gives 128 plus the
// signal number, so SIGTERM (15) gives 143.
int DecodeStatus(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}
}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ExecArgs exec(program, arguments, options.env);
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. The dup2 copies onto 0, 1 and 2
    // do not carry the flag, so only those survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // 126 signals a failed chdir and 127 a failed exec. argv[0] is used as the path with no
        // PATH search.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
            _exit(126);
        }
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    // The parent closes the child's ends, so reads see end-of-file once the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    size_t written = 0;
    int inFd = in[1];
    // With no input, stdin is closed at once so a child reading it sees end-of-file.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // A write to a child that has exited then fails with an error instead of killing the test
    // process. This setting is process-wide.
    signal(SIGPIPE, SIG_IGN);
    int openOutputs = 2;  // a closed output is polled as fd -1, which poll ignores
    while (openOutputs > 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, inFd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that a closed pipe is still read, and the zero-length read
            // then marks it done.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    (i == 0 ? out[0] : err[0]) = -1;
                    --openOutputs;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            // After an error or the last byte, stdin is closed so the child sees end-of-file.
            if (n <= 0 || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) {
        close(inFd);
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.status = DecodeStatus(raw);
    return result;
}

// Only stdout is piped. stdin and stderr are shared with the test process.
BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& arguments) {
    ExecArgs exec(program, arguments, {});
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    close(out[1]);
    outFd_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) {
        // The child is terminated and then waited for, so no zombie remains.
        kill(pid_, SIGTERM);
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
    }
}

// Complete lines already buffered are returned first. At end-of-file, a final piece without a
// newline is not returned.
std::optional<std::string> BackgroundProcess::ReadLine() {
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        char chunk[512];
        const ssize_t n = read(outFd_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace kivra::test
