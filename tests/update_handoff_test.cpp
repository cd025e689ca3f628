// The hand-off between the job's thread and a dialog that drains its queue on a thread of its
// own, slowly. Runs under ThreadSanitizer too: the flags alone must order every access.
#include <thread>

#include "catalog/MessageIds.h"
#include "update/ClientUpdateDownload.h"
#include "update_fixture.h"

namespace kivra::test {
namespace {

class UpdateHandoffTest : public UpdateJobTest {
  protected:
    // Runs one job on a worker thread, as the dialog does, and waits until the dialog has
    // handled its WM_JOB_FINISHED.
    void RunOnWorkerThread(ScriptedJobWindow& dialog) {
        std::thread worker(UpdateWorker, NewJob(dialog));
        dialog.WaitForPost(WM_JOB_FINISHED);
        worker.join();
    }
};

TEST_F(UpdateHandoffTest, SlowDialogSeesEveryStatusWholeAndInOrder) {
    const std::string big(600 * 1024, 'b');
    ServeList({{"one.txt", "1"}, {"Data\\big.bin", big}, {"two.txt", "22"}});
    ScriptedJobWindow dialog(ScriptedJobWindow::Mode::Threaded, std::chrono::microseconds(300));
    RunOnWorkerThread(dialog);

    const std::u16string expected = Text(msg::kConnecting) +
                                    u"Downloading file: one.txt - 1 bytes: OK\r\n\r\n" +
                                    u"Downloading file: Data\\big.bin - 614400 bytes: OK\r\n\r\n" +
                                    u"Downloading file: two.txt - 2 bytes: OK\r\n\r\n";
    std::u16string previous;
    int32_t done = 0;
    uint32_t percent = 0;
    for (const auto& snapshot : dialog.snapshots()) {
        if (snapshot.message == WM_JOB_STATUS) {
            // Each status the dialog read is a whole step of the final text, never a torn one.
            EXPECT_TRUE(snapshot.status.starts_with(previous));
            EXPECT_TRUE(expected.starts_with(snapshot.status));
            EXPECT_GE(snapshot.filesDone, done);
            previous = snapshot.status;
            done = snapshot.filesDone;
        } else if (snapshot.currentFile == u"big.bin" && snapshot.currentSize != 0) {
            // Small files go past 100 at once: the count includes the two marker bytes.
            EXPECT_EQ(snapshot.currentSize, big.size());
            EXPECT_GT(snapshot.currentPercent, percent);
            percent = snapshot.currentPercent;
        }
    }
    EXPECT_EQ(previous, expected);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(card.Read("Data/big.bin"), big);
    EXPECT_EQ(dialog.messages(),
              std::vector<Box>({{Text(msg::kUpdateComplete), MB_ICONINFORMATION}}));
}

// The client download posts kilobyte progress without waiting; the slow dialog still reads
// consistent counts, and the hand-over comes after all of them.
TEST_F(UpdateHandoffTest, ClientDownloadProgressDoesNotWait) {
    const std::string program(2 << 20, 'p');
    server.Reply("POST", "/script/update.php", "Client Update: " + server.Url("client/UPDATE"));
    server.Reply("GET", "/client/UPDATE", program, 200, "application/octet-stream");
    ScriptedJobWindow dialog(ScriptedJobWindow::Mode::Threaded, std::chrono::microseconds(300));
    RunOnWorkerThread(dialog);

    EXPECT_EQ(card.Read(kNewClientFileName), program);
    for (const auto& snapshot : dialog.snapshots()) {
        EXPECT_LE(snapshot.filesDone, 2048);
        EXPECT_GE(snapshot.filesTotal, 0);
    }
    const auto posts = dialog.posts();
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts[posts.size() - 2], Post(WM_JOB_EXIT, 1));
    EXPECT_EQ(posts.back(), Post(WM_JOB_FINISHED, 0));
}

// Two jobs one after the other: the second starts from its own first status.
TEST_F(UpdateHandoffTest, SecondJobStartsWithItsOwnStatus) {
    ServeList({{"a.txt", "a"}});
    ScriptedJobWindow first(ScriptedJobWindow::Mode::Threaded);
    RunOnWorkerThread(first);
    ScriptedJobWindow second(ScriptedJobWindow::Mode::Threaded);
    RunOnWorkerThread(second);
    ASSERT_FALSE(second.snapshots().empty());
    EXPECT_EQ(second.snapshots().front().status, Text(msg::kConnecting));
    EXPECT_EQ(second.snapshots().front().filesDone, 0);
    EXPECT_EQ(second.lastStatus(), Text(msg::kConnecting));
}

}  // namespace
}  // namespace kivra::test
