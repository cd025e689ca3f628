// Runs a built program as a child process for the suites that test a whole program: standard
// input given, standard output and error collected, exit status returned; or keeps a server
// program running for the length of a test.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivra::test {

struct ProcessResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string input;                                      // written to standard input
    std::string directory;                                  // current directory; empty: ours
    std::map<std::string, std::optional<std::string>> env;  // set, or unset when nullopt
};

// Runs `program` with `arguments` and waits for it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// A program that runs until the object goes (SIGTERM, then waited for). Its standard output is
// read line by line on request; standard error goes to ours.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // The next line of its standard output, without the line end; nothing at its end.
    std::optional<std::string> ReadLine();

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
};

}  // namespace kivra::test
