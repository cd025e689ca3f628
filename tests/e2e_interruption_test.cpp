// Interruptions of a real UPDATE process in the middle of a download: the signals a terminal or
// a service manager sends, a reader of standard output that goes away, and a SIGKILL that
// nothing can clean up after at once. The server holds the download half way until the test
// has acted, so the moment is always the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TempCard.h"
#include "support/TestHttpServer.h"
#include "update_fixture.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPassIni = "serial=123456789\r\npass=demo-pass\r\n";

// A started UPDATE with its standard output and error on pipes.
class RunningUpdate {
  public:
    RunningUpdate(const std::string& cardDir, const std::string& serverUrl) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        const std::string url = "UPDATE_SERVER_URL=" + serverUrl;
        const std::string program = KIVRA_UPDATE_BINARY;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--console"),
                        const_cast<char*>("b"), nullptr};
        char* envp[] = {const_cast<char*>(url.c_str()), const_cast<char*>("LANG=C"), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            if (chdir(cardDir.c_str()) != 0) {
                _exit(126);
            }
            execve(argv[0], argv, envp);
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~RunningUpdate() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        CloseOut();
        if (err_ >= 0) {
            close(err_);
        }
    }

    void Signal(int signal) { kill(pid_, signal); }
    void CloseOut() {
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
    }
    // Reads standard output until `text` has arrived.
    bool ReadOutUntil(const std::string& text) {
        char buffer[1024];
        while (out.find(text) == std::string::npos) {
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Waits for the end and collects standard error; the raw wait status.
    int Wait() {
        char buffer[1024];
        ssize_t n;
        while (err_ >= 0 && (n = read(err_, buffer, sizeof buffer)) > 0) {
            err.append(buffer, static_cast<size_t>(n));
        }
        int raw = 0;
        waitpid(pid_, &raw, 0);
        waited_ = true;
        return raw;
    }

    std::string out;
    std::string err;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
};

std::vector<std::string> Temporaries(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root)) {
        if (item.path().filename().string().starts_with(".~")) {
            names.push_back(item.path().filename().string());
        }
    }
    return names;
}

class InterruptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        card.Write("pass.ini", kPassIni);
        fs::permissions(card.root() / "pass.ini", fs::perms::owner_read | fs::perms::owner_write);
        card.Write("Data/big.bin", "old copy");
        card.Write("ver.dat", "previous record");
        const std::vector<ListEntry> entries = {{"a.txt", "new a"},
                                                {"Data\\big.bin", std::string(200000, 'n')}};
        server.Reply("POST", "/script/update.php", ListReply(entries));
        // a.txt comes at once; big.bin sends its first bytes and then waits for the test.
        server.On("POST", "/script/get.php",
                  [flag = released](const RecordedRequest& request, httplib::Response& res) {
                      if (request.Param("f") == "0") {
                          res.set_content("BFnew a", "x/y");
                      } else if (request.Param("f") == "1") {
                          res.set_content_provider(
                              200002, "x/y",
                              [flag](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (offset == 0) {
                                      return sink.write("BFnnnn", 6);
                                  }
                                  for (int i = 0; i < 400 && !*flag; ++i) {
                                      std::this_thread::sleep_for(50ms);
                                  }
                                  const std::string rest(200002 - offset, 'n');
                                  return sink.write(rest.data(), rest.size());
                              });
                      } else {
                          res.set_content("ok", "text/plain");
                      }
                  });
    }
    void TearDown() override { *released = true; }

    // Waits until the download of big.bin has its temporary file on the card.
    bool DownloadUnderWay() {
        for (int i = 0; i < 400; ++i) {
            if (!Temporaries(card.root()).empty() && server.Count("/script/get.php") >= 2) {
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    void ExpectCardAsItWas() {
        EXPECT_EQ(Temporaries(card.root()), std::vector<std::string>{});
        EXPECT_EQ(card.Read("Data/big.bin"), "old copy");
        EXPECT_EQ(card.Read("ver.dat"), "previous record");
        EXPECT_EQ(card.Read("pass.ini"), kPassIni);
    }

    // Shared with the server's reply, which may still be running when the test ends.
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    TestHttpServer server;
    TempCard card;
};

TEST_F(InterruptionTest, SignalsEndTheRunAndRemoveTheUnfinishedFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        *released = false;
        server.ClearRequests();
        RunningUpdate update(card.root().string(), server.BaseUrl());
        ASSERT_TRUE(DownloadUnderWay());
        update.Signal(signal);
        const int raw = update.Wait();
        *released = true;
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 128 + signal);
        EXPECT_EQ(update.err, "Interrupted by signal " + std::to_string(signal) +
                                  ": unfinished files were removed, the card is as it was.\n");
        ExpectCardAsItWas();
        EXPECT_EQ(server.Count("/script/get.php"), 2u);  // nothing more was asked for
        card.Write("a.txt", "");                         // fetched again by the next case
    }
}

// UPDATE --console b | head: the reader goes while a file is on its way. The file ends, the
// status line about it cannot be written, and the run stops there: nothing is recorded.
TEST_F(InterruptionTest, ClosedOutputEndsTheRunLikeASignal) {
    RunningUpdate update(card.root().string(), server.BaseUrl());
    ASSERT_TRUE(update.ReadOutUntil("Connecting to server.."));
    ASSERT_TRUE(DownloadUnderWay());
    update.CloseOut();
    *released = true;
    const int raw = update.Wait();
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGPIPE);
    EXPECT_NE(update.err.find("Interrupted by signal 13"), std::string::npos) << update.err;
    EXPECT_EQ(Temporaries(card.root()), std::vector<std::string>{});
    EXPECT_EQ(card.Read("ver.dat"), "previous record");
    EXPECT_EQ(card.Read("pass.ini"), kPassIni);
    EXPECT_EQ(server.Count("/script/get.php"), 2u);  // no closing request: the run ended
}

// After SIGKILL the temporary file stays; the next update's start removes it, and only what
// matches the utility's own pattern as a regular file in the card's root.
TEST_F(InterruptionTest, LeftoversOfAKilledRunGoAtTheNextStart) {
    {
        RunningUpdate update(card.root().string(), server.BaseUrl());
        ASSERT_TRUE(DownloadUnderWay());
        update.Signal(SIGKILL);
        update.Wait();
    }
    *released = true;
    const std::vector<std::string> left = Temporaries(card.root());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".~download."));

    const fs::path outside = card.root().parent_path() / "outside.txt";
    card.Write("../outside.txt", "not ours");
    fs::create_symlink(outside, card.root() / ".~link.AAAAAA");
    fs::create_directory(card.root() / ".~folder.BBBBBB");
    card.Write(".~pass.ini.Cc3Dd4", "half a pass.ini");
    card.Write(".~notours", "kept");
    card.Write("Data/.~inside.EEEEEE", "kept: not the root");

    RunningUpdate next(card.root().string(), server.BaseUrl());
    const int raw = next.Wait();
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << next.err;
    std::vector<std::string> kept = Temporaries(card.root());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{".~folder.BBBBBB", ".~link.AAAAAA", ".~notours"}));
    EXPECT_EQ(card.Read("../outside.txt"), "not ours");
    EXPECT_TRUE(card.Exists("Data/.~inside.EEEEEE"));
    EXPECT_EQ(card.Read("Data/big.bin"), std::string(200000, 'n'));
}

}  // namespace
}  // namespace kivra::test
