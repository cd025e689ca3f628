// The main dialog and a real update job on their two threads: the job hands status and per-file
// progress to the dialog, which pumps them on its user-interface thread, against the reference
// server. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "app/KivraDlg.h"
#include "catalog/MessageCatalog.h"
#include "job/MessageBoxKinds.h"
#include "job/UpdateJob.h"
#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "support/HeadlessBackend.h"
#include "support/TempCard.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace kivra_dlg;

// Builds a demo repository with the reference server binary, serves it on a free port, and runs a
// real update from an empty card through the dialog, so every counted file should arrive and be
// shown in the count.
TEST(MainDialogHandoffTest, UpdateFromEmptyCardShowsEveryFileAndTheCompleteCount) {
    MessageCatalog::SelectLanguage(1033);
    char dir[] = "/tmp/kivra-handoff-server.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path data = dir;
    ASSERT_EQ(test::RunProcess(KIVRA_SERVER_BINARY, {"demo", "--data", data.string()}).status, 0);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(data / "repository")) {
        // Only non-empty regular files add to the count the dialog is expected to show; folders
        // and empty files add nothing.
        files += e.is_regular_file() && e.file_size() > 0;
    }
    {
        test::BackgroundProcess server(KIVRA_SERVER_BINARY,
                                       {"serve", "--data", data.string(), "--port", "0"});
        // The server announces its address as "listening on " followed by the URL; substr(13)
        // drops that 13-character prefix.
        const auto line = server.ReadLine();
        ASSERT_TRUE(line && line->starts_with("listening on "));
        setenv("UPDATE_SERVER_URL", line->substr(13).c_str(), 1);

        test::TempCard card;
        card.Write("pass.ini", "serial=123456789\r\npass=demo-pass\r\n");
        headless::HeadlessBackend backend;
        CKivraDlg dlg(backend);
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(dlg.Click(IDC_START_UPDATE));
        // The job runs on its own thread, and pumping the backend until it stops delivers the
        // status and file progress it posted to the dialog's thread.
        backend.PumpUntil([&] { return !dlg.JobRunning(); });

        EXPECT_EQ(dlg.LastUpdateOutcome(), UpdateOutcome::Updated);
        ASSERT_EQ(backend.MessageBoxes().size(), 1u);
        EXPECT_EQ(backend.MessageBoxes()[0].text, u"Update complete");
        const std::u16string count =
            FormatText(u"%d/%d Files", {static_cast<int>(files), static_cast<int>(files)});
        EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT_LABEL)->GetWindowText(), count);
        EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT_BAR)->GetPos(), static_cast<int>(files));
        const CWnd* status = dlg.GetDlgItem(IDC_STATUS);
        EXPECT_NE(status->GetWindowText().find(u"Downloading file: Data\\Maps\\region_eu.dat"),
                  std::u16string::npos);
        // The selection ends at the end of the text, so the status view follows the newest line.
        EXPECT_EQ(status->SelEnd(), status->GetWindowTextLength());
        EXPECT_EQ(status->GetWindowText(), StatusLog.Text());  // line by line, nothing lost
        // Both pending counters at zero mean every status and file handoff from the job was
        // consumed before it finished.
        EXPECT_EQ(ProgressBoard.statusPending.load(), 0);
        EXPECT_EQ(ProgressBoard.filePending.load(), 0);
        for (int id : kJobControls) {
            EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
        }
        // Cleared so that later tests in this process do not reach this server's address.
        unsetenv("UPDATE_SERVER_URL");
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace kivra
