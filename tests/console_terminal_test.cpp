// On a terminal the console front end draws its progress bars on standard error; the pipes of
// the other console suites never see one.
#include <gtest/gtest.h>

#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/ChildProcess.h"
#include "support/TempCard.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

TEST(ConsoleTerminalTest, ProgressBarsAreDrawnOnATerminal) {
    char dir[] = "/tmp/kivra-terminal-server.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path data = dir;
    ASSERT_EQ(test::RunProcess(KIVRA_SERVER_BINARY, {"demo", "--data", data.string()}).status, 0);
    std::string output;
    int status = -1;
    {
        test::BackgroundProcess server(KIVRA_SERVER_BINARY,
                                       {"serve", "--data", data.string(), "--port", "0"});
        const auto line = server.ReadLine();
        ASSERT_TRUE(line && line->starts_with("listening on "));
        const std::string url = "UPDATE_SERVER_URL=" + line->substr(13);
        test::TempCard card;
        card.Write("pass.ini", "serial=123456789\r\npass=demo-pass\r\n");

        // Everything the child needs is made before fork.
        const std::string program = KIVRA_UPDATE_BINARY;
        const std::string cardDir = card.root().string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--console"),
                        const_cast<char*>("b"), nullptr};
        char* envp[] = {const_cast<char*>(url.c_str()), const_cast<char*>("LANG=C"),
                        const_cast<char*>("TERM=dumb"), nullptr};
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(cardDir.c_str()) != 0) {
                _exit(126);
            }
            execve(argv[0], argv, envp);
            _exit(127);
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the child has closed the terminal
            }
        }
        close(master);
        int raw = 0;
        waitpid(pid, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    fs::remove_all(data);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\r\033[K["), std::string::npos) << output;
    EXPECT_NE(output.find(" Files"), std::string::npos);
    EXPECT_NE(output.find("region_eu.dat - "), std::string::npos);
}

}  // namespace
}  // namespace kivra
