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

// What a terminal shows for the bytes it was sent: printable characters (a UTF-8 sequence is
// one cell), CR, LF, erase to the end of the line (ESC [ K) and cursor up (ESC [ A); other
// control sequences are passed over. Lines wrap at `width`.
class ScreenModel {
  public:
    explicit ScreenModel(size_t width) : width_(width) {}

    void Feed(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                ++row_;
            } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
                    ++end;
                }
                if (end < bytes.size() && bytes[end] == 'K') {
                    Row().resize(std::min(Row().size(), column_));
                } else if (end < bytes.size() && bytes[end] == 'A' && row_ > 0) {
                    --row_;
                }
                i = end;
            } else if (c == '\033') {
                ++i;  // a two-byte sequence
            } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                size_t length = 1;
                while (i + length < bytes.size() &&
                       (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80) {
                    ++length;
                }
                if (column_ == width_) {
                    column_ = 0;
                    ++row_;
                }
                std::vector<std::string>& row = Row();
                row.resize(std::max(row.size(), column_ + 1));
                row[column_++] = std::string(bytes.substr(i, length));
                i += length - 1;
            }
        }
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& row : rows_) {
            std::string line;
            for (const auto& cell : row) {
                line += cell.empty() ? " " : cell;
            }
            lines.push_back(line);
        }
        return lines;
    }

  private:
    std::vector<std::string>& Row() {
        if (rows_.size() <= row_) {
            rows_.resize(row_ + 1);
        }
        return rows_[row_];
    }

    size_t width_;
    size_t row_ = 0;
    size_t column_ = 0;
    std::vector<std::vector<std::string>> rows_;
};

// Standard output and standard error are one terminal, as for a person at it: the bars are
// drawn, and the screen keeps every status line whole.
TEST(ConsoleTerminalTest, ProgressBarsAreDrawnAndStatusLinesStayWhole) {
    constexpr size_t kWidth = 100;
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
        winsize size{};
        size.ws_col = kWidth;
        size.ws_row = 50;
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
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

    ScreenModel screen(kWidth);
    screen.Feed(output);
    const std::vector<std::string> lines = screen.Lines();
    std::string shown;
    size_t downloads = 0;
    for (const std::string& line : lines) {
        shown += line + "\n";
        if (line.starts_with("Downloading file: ")) {
            ++downloads;
            EXPECT_TRUE(line.ends_with(" bytes: OK")) << line;
        }
        EXPECT_FALSE(line.starts_with(" OK")) << line;
        EXPECT_FALSE(line.starts_with("[")) << "a bar left behind: " << line;
    }
    EXPECT_EQ(lines.front(), "Connecting to server.. ") << shown;
    EXPECT_GE(downloads, 5u) << shown;
}

}  // namespace
}  // namespace kivra
