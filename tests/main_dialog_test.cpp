// The main dialog as a user sees it, in the headless backend: captions, the controls a job
// disables and gives back, what the labels, bars and status box show after the job's messages,
// and the way the dialog ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

#include "app/KivraDlg.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/UpdateJob.h"
#include "support/HeadlessBackend.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"

namespace kivra {
namespace {

using headless::HeadlessBackend;
using namespace kivra_dlg;

// The main dialog with the self-replacement steps and the thread start observable.
class ProbeDlg : public CKivraDlg {
  public:
    using CKivraDlg::CKivraDlg;
    // failThreadStart makes StartWorker report failure without starting a thread. launchAnswer is
    // what LaunchClient returns, and the counters record how often the self-replacement steps ran.
    bool failThreadStart = false;
    LaunchOutcome launchAnswer = LaunchOutcome::Started;
    int completions = 0;
    int launches = 0;

  protected:
    // Delegates to the dialog's real thread start unless the test asks for a failed start.
    bool StartWorker(WorkerProc proc, UpdateJob* job) override {
        return failThreadStart ? false : CKivraDlg::StartWorker(proc, job);
    }
    // Counts the call and returns the canned outcome in place of the dialog's own launch.
    LaunchOutcome LaunchClient() override {
        ++launches;
        return launchAnswer;
    }
    // Only counted, so a test can check that relaunch completes the replacement exactly once.
    void CompleteReplacement() override { ++completions; }
};

// SetUp selects the catalogue language whose texts the expectations compare against and points the
// job at the local server through UPDATE_SERVER_URL. It also writes the credentials file the
// dialog reads at creation. TearDown removes the variable again.
class MainDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MessageCatalog::SelectLanguage(1033);
        ASSERT_TRUE(server.listening());
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
        card.Write("pass.ini", "serial=123456789\r\npass=secret\r\n");
    }
    void TearDown() override { unsetenv("UPDATE_SERVER_URL"); }

    // Assumes the dialog has a control with this id; GetDlgItem's result is used without a check.
    bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }

    // The controls a running job must hold disabled, spelled out here rather than taken from
    // the dialog's own list, so a control dropped from that list shows.
    static constexpr int kExpectedJobControls[] = {
        IDC_START_UPDATE,     IDC_SERIAL, IDC_PASSWORD,       IDC_NOTIFY,
        IDC_CHANGE_USER_INFO, IDOK,       IDC_DOWNLOAD_MANUAL};

    test::TestHttpServer server;
    test::TempCard card;
    HeadlessBackend backend;
};

TEST_F(MainDialogTest, OpensWithCatalogueTextsCredentialsAndHiddenControls) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetWindowText(), u"UPDATE App. ( v 3.1.0 )");
    EXPECT_EQ(dlg.GetDlgItem(IDC_EXIT)->GetWindowText(), u"Exit");
    EXPECT_EQ(dlg.GetDlgItem(IDC_START_UPDATE)->GetWindowText(), u"Start update");
    EXPECT_EQ(dlg.GetDlgItem(IDC_NOTIFY)->GetWindowText(), u"Receive update news");
    EXPECT_EQ(dlg.GetDlgItem(IDC_SERIAL)->GetWindowText(), u"123456789");
    EXPECT_EQ(dlg.GetDlgItem(IDC_PASSWORD)->GetWindowText(), u"secret");
    // The password control holds the real value but displays something else, so the display is
    // masked.
    EXPECT_NE(dlg.GetDlgItem(IDC_PASSWORD)->DisplayText(), u"secret");
    EXPECT_EQ(dlg.GetDlgItem(IDC_NOTIFY)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(dlg.FocusId(), IDC_START_UPDATE);
    for (int id :
         {IDC_WIFI_SETTINGS, IDC_COUNT_BAR, IDC_COUNT_LABEL, IDC_FILE_BAR, IDC_FILE_LABEL}) {
        EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowVisible()) << id;
    }
    EXPECT_EQ(dlg.completions, 0);
    EXPECT_EQ(server.Count("/script/update.php"), 0u) << "nothing starts by itself";
    // The WiFi button stays hidden, so it cannot be clicked.
    EXPECT_FALSE(dlg.Click(IDC_WIFI_SETTINGS));
}

// Clicking Start disables every job control at once while the status box stays enabled. PumpUntil
// then processes posted messages until the job ends. The server's "Incorrect" answer yields
// exactly one credentials message, and the request carried notify 1 because the box starts ticked.
TEST_F(MainDialogTest, StartUpdateDisablesTheJobControlsUntilTheJobHasFinished) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.Click(IDC_START_UPDATE));
    for (int id : kExpectedJobControls) {
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    }
    EXPECT_TRUE(Enabled(dlg, IDC_STATUS));
    backend.PumpUntil([&] { return !dlg.JobRunning(); });
    for (int id : kExpectedJobControls) {
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    }
    // The job failed (wrong credentials) and said so once.
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, u"Incorrect serial number or password");
    auto request = server.Last("/script/update.php");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Param("serial"), "123456789");
    EXPECT_EQ(request->Param("notify"), "1");
    EXPECT_TRUE(dlg.IsOpen());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_WIFI_SETTINGS)->IsWindowVisible());
}

// The manual request's reply names the PDF's URL after the "PDF AT: " prefix. The save dialog
// proposes "manual.pdf", and QueueSaveAnswer supplies the path chosen. The file is written there
// and opened once; the count label stays at 0/0 because no update files were counted.
TEST_F(MainDialogTest, DownloadManualIsAJobOfItsOwnWithTheSaveDialog) {
    server.Reply("POST", "/script/manual.php", "PDF AT: " + server.Url("docs/manual.pdf"));
    server.Reply("GET", "/docs/manual.pdf", "%PDF-1.4", 200, "application/pdf");
    backend.QueueSaveAnswer((card.root() / "saved.pdf").string());
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.Click(IDC_DOWNLOAD_MANUAL));
    for (int id : kExpectedJobControls) {
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    }
    backend.PumpUntil([&] { return !dlg.JobRunning(); });
    for (int id : kExpectedJobControls) {
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    }
    EXPECT_EQ(backend.SaveDialogProposals(), std::vector<std::u16string>{u"manual.pdf"});
    EXPECT_EQ(card.Read("saved.pdf"), "%PDF-1.4");
    EXPECT_EQ(backend.OpenedDocuments().size(), 1u);
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATUS)->GetWindowText(), u"Downloading user manual...");
    EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT_LABEL)->GetWindowText(), u"0/0 Files");
}

// The cleared serial does not block the start. The job itself asks for credentials and never calls
// the server, and the controls come back afterwards.
TEST_F(MainDialogTest, EmptySerialStillStartsTheJobWhichAsksForCredentials) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    dlg.GetDlgItem(IDC_SERIAL)->TypeText(u"");
    dlg.Click(IDC_NOTIFY);  // unticked: the job gets notify 0
    ASSERT_TRUE(dlg.Click(IDC_START_UPDATE));
    backend.PumpUntil([&] { return !dlg.JobRunning(); });
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, u"Need User ID and Password");
    EXPECT_EQ(server.Count("/script/update.php"), 0u);
    EXPECT_TRUE(Enabled(dlg, IDC_START_UPDATE));
}

// With the thread start failing, the controls are given back within the Click, no job is marked
// running, and one error box reports the failure.
TEST_F(MainDialogTest, ThreadThatCannotStartGivesTheControlsBackAndSaysSo) {
    ProbeDlg dlg(backend);
    dlg.failThreadStart = true;
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.Click(IDC_START_UPDATE));
    for (int id : kExpectedJobControls) {
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    }
    EXPECT_FALSE(dlg.JobRunning());
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, u"Update failed");
    EXPECT_EQ(backend.MessageBoxes()[0].type, MB_ICONERROR);
}

// ProgressBoard and StatusLog are shared with the job. The job sets statusPending to 1 before
// posting WM_JOB_STATUS, and the handler clears it once it has read the board. 7 of 9 files gives
// the label "7/9 Files", a bar range of 1 to 9 and position 7.
TEST_F(MainDialogTest, StatusMessageFillsCountLabelBarAndScrollsTheStatusBoxToItsEnd) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    CWnd* status = dlg.GetDlgItem(IDC_STATUS);

    ProgressBoard.filesDone = 0;
    ProgressBoard.filesTotal = 0;
    StatusLog.Replace(u"Connecting to server.. \r\n");
    ProgressBoard.statusPending = 1;
    dlg.PostJobMessage(WM_JOB_STATUS, 0, 0);
    backend.PumpPosted();
    EXPECT_EQ(ProgressBoard.statusPending.load(), 0);
    EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT_LABEL)->GetWindowText(), u"0/0 Files");
    EXPECT_EQ(status->GetWindowText(), u"Connecting to server.. \r\n");

    // Far more lines than the box shows: the last one must be in view.
    std::u16string log;
    for (int i = 0; i < 60; ++i) {
        log += u"Downloading file: a\\b.bin - 10 bytes: OK\r\n";
    }
    StatusLog.Replace(log);
    ProgressBoard.filesDone = 7;
    ProgressBoard.filesTotal = 9;
    ProgressBoard.statusPending = 1;
    dlg.PostJobMessage(WM_JOB_STATUS, 0, 0);
    backend.PumpPosted();
    EXPECT_EQ(dlg.GetDlgItem(IDC_COUNT_LABEL)->GetWindowText(), u"7/9 Files");
    CWnd* bar = dlg.GetDlgItem(IDC_COUNT_BAR);
    EXPECT_EQ(bar->RangeLower(), 1);
    EXPECT_EQ(bar->RangeUpper(), 9);
    EXPECT_EQ(bar->GetPos(), 7);
    EXPECT_EQ(status->SelStart(), static_cast<int>(log.size()));
    // Scrolled to the end: the first visible line is the line count less the lines in view. It is
    // above 0 because 60 lines exceed the box.
    EXPECT_EQ(status->GetFirstVisibleLine(), status->GetLineCount() - status->VisibleLineCount());
    EXPECT_GT(status->GetFirstVisibleLine(), 0);
}

// The status box follows the job's log by appending what is new; a mirror (a window, the
// console) learns from the box whether it can append too or must show the text whole.
TEST_F(MainDialogTest, StatusBoxAppendsTheLogsNewLinesAndShowsItWholeAfterAnyOtherChange) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    CWnd* status = dlg.GetDlgItem(IDC_STATUS);
    CWnd::ShownText mirror;
    std::u16string_view appended;
    // A mirror that has never looked always gets the whole text.
    ASSERT_EQ(status->CatchUp(mirror, appended), CWnd::TextUpdate::Replace);  // first look

    // The same hand-off the job makes: mark a status pending, post the message, pump it, and check
    // that the dialog cleared the flag.
    auto handOff = [&] {
        ProgressBoard.statusPending = 1;
        dlg.PostJobMessage(WM_JOB_STATUS, 0, 0);
        backend.PumpPosted();
        EXPECT_EQ(ProgressBoard.statusPending.load(), 0);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::u16string box;
        CWnd::TextUpdate update;
        std::u16string appended;
    };
    const Step steps[] = {
        {"a new log", [] { StatusLog.Replace(u"Connecting to server.. \r\n"); },
         u"Connecting to server.. \r\n", CWnd::TextUpdate::Replace, u""},
        {"two lines more",
         [] {
             StatusLog.Append(u"Downloading file: a - 3 bytes:");
             StatusLog.Append(u" OK\r\n");
         },
         u"Connecting to server.. \r\nDownloading file: a - 3 bytes: OK\r\n",
         CWnd::TextUpdate::Append, u"Downloading file: a - 3 bytes: OK\r\n"},
        {"nothing new", [] {}, u"Connecting to server.. \r\nDownloading file: a - 3 bytes: OK\r\n",
         CWnd::TextUpdate::None, u""},
        // Text of the dialog's own (change user info) is appended, and then the job's next
        // status shows the log as it is, whole.
        {"the dialog's own line, then the log's next",
         [&] {
             dlg.AppendStatusText(u"Connecting to server.. \r\n");
             StatusLog.Append(u"b");
         },
         u"Connecting to server.. \r\nDownloading file: a - 3 bytes: OK\r\nb",
         CWnd::TextUpdate::Replace, u""},
        {"a shorter log of the same start",
         [] { StatusLog.Replace(u"Connecting to server.. \r\n"); }, u"Connecting to server.. \r\n",
         CWnd::TextUpdate::Replace, u""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        handOff();
        EXPECT_EQ(status->GetWindowText(), step.box);
        EXPECT_EQ(status->GetWindowText(), StatusLog.Text());
        EXPECT_EQ(status->SelEnd(), status->GetWindowTextLength());
        EXPECT_EQ(status->GetLineCount(),
                  1 + static_cast<int>(std::count(step.box.begin(), step.box.end(), u'\n')));
        // Cleared before each look so a view left from the previous step cannot pass for this one.
        appended = {};
        EXPECT_EQ(status->CatchUp(mirror, appended), step.update);
        EXPECT_EQ(appended, step.appended);
    }

    // Several appends between two looks are one append; a caret in the middle replaces.
    status->SetSel(-1, -1);
    status->ReplaceSel(u"x");
    status->ReplaceSel(u"y\r\n");
    EXPECT_EQ(status->CatchUp(mirror, appended), CWnd::TextUpdate::Append);
    EXPECT_EQ(appended, u"xy\r\n");
    EXPECT_EQ(status->GetLineCount(), 3);
    // Selecting the first 10 characters, "Connecting", and replacing them with "C" edits the
    // middle of the text. The caret ends after the "C", at 1, and the mirror must take the whole
    // text.
    status->SetSel(0, 10);
    status->ReplaceSel(u"C");
    EXPECT_EQ(status->GetWindowText(), u"C to server.. \r\nxy\r\n");
    EXPECT_EQ(status->SelEnd(), 1);
    EXPECT_EQ(status->CatchUp(mirror, appended), CWnd::TextUpdate::Replace);
}

// With a nonzero size the label reads "name - percent% (size B)" and the bar shows the percent.
// With size 0 it shows the name alone and the bar 0, although currentPercent is still 100.
TEST_F(MainDialogTest, FileProgressShowsTheNameAloneOrWithPercentAndSize) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    CWnd* label = dlg.GetDlgItem(IDC_FILE_LABEL);
    CWnd* bar = dlg.GetDlgItem(IDC_FILE_BAR);

    ProgressBoard.currentFile = u"name";
    ProgressBoard.currentSize = 200;
    ProgressBoard.currentPercent = 100;
    ProgressBoard.filePending = 1;
    dlg.PostJobMessage(WM_JOB_FILE_PROGRESS, 0, 0);
    backend.PumpPosted();
    EXPECT_EQ(label->GetWindowText(), u"name - 100% (200 B)");
    EXPECT_EQ(bar->GetPos(), 100);
    EXPECT_EQ(ProgressBoard.filePending.load(), 0);

    ProgressBoard.currentFile = u"other.dat";
    ProgressBoard.currentSize = 0;
    ProgressBoard.filePending = 1;
    dlg.PostJobMessage(WM_JOB_FILE_PROGRESS, 0, 0);
    backend.PumpPosted();
    EXPECT_EQ(label->GetWindowText(), u"other.dat");
    EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(ProgressBoard.filePending.load(), 0);
    // Cleared because ProgressBoard is shared and outlives this test.
    ProgressBoard.currentFile.clear();
}

// wParam 1 asks for the client launch and wParam 0 closes without one. A refused launch keeps the
// dialog open with one warning box. Every case waits 200 through the backend exactly once; a new
// backend per case keeps sleeps and boxes counted separately.
TEST_F(MainDialogTest, JobExitEndsTheDialogAfterItsWaitAndStartsTheClientOnlyWhenAsked) {
    struct Case {
        uintptr_t wParam;
        LaunchOutcome outcome;
        bool staysOpen;
        int launches;
    };
    const Case cases[] = {
        {0, LaunchOutcome::Started, false, 0},
        {1, LaunchOutcome::Started, false, 1},
        {1, LaunchOutcome::Refused, true, 1},
    };
    for (const Case& c : cases) {
        HeadlessBackend b;
        ProbeDlg dlg(b);
        dlg.launchAnswer = c.outcome;
        ASSERT_TRUE(dlg.Create());
        dlg.PostJobMessage(WM_JOB_EXIT, c.wParam, 0);
        b.PumpPosted();
        EXPECT_EQ(dlg.IsOpen(), c.staysOpen) << c.wParam;
        EXPECT_EQ(dlg.launches, c.launches);
        EXPECT_EQ(b.Sleeps(), std::vector<unsigned>{200});
        if (c.outcome == LaunchOutcome::Refused) {
            ASSERT_EQ(b.MessageBoxes().size(), 1u);
            EXPECT_EQ(b.MessageBoxes()[0].type, MB_ICONWARNING);
            EXPECT_EQ(b.MessageBoxes()[0].text, MessageCatalog::GetText(msg::kClientRefused));
        } else {
            EXPECT_TRUE(b.MessageBoxes().empty());
        }
    }
}

// Batch mode with auto-start runs the job inside DoModal, which returns 0 once the job's exit
// message has ended the dialog. The request says batch 1 and no client is launched.
TEST_F(MainDialogTest, BatchModeRunsTheUpdateAtOnceAndClosesWhenTheJobHasFinished) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    ProbeDlg dlg(backend);
    dlg.SetAutoStart(true);
    dlg.SetBatch(true);
    EXPECT_EQ(dlg.DoModal(), 0);  // returns once WM_JOB_EXIT has ended it
    EXPECT_FALSE(dlg.JobRunning());
    auto request = server.Last("/script/update.php");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Param("batch"), "1");
    EXPECT_EQ(dlg.launches, 0);
}

// Create completes the replacement once and then auto-starts the job, which is already running
// when Create returns.
TEST_F(MainDialogTest, RelaunchCompletesTheReplacementBeforeTheUpdateStarts) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    ProbeDlg dlg(backend);
    dlg.SetRelaunch(true);
    dlg.SetAutoStart(true);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.completions, 1);
    EXPECT_TRUE(dlg.JobRunning());
    backend.PumpUntil([&] { return !dlg.JobRunning(); });
    EXPECT_EQ(server.Count("/script/update.php"), 1u);
    EXPECT_TRUE(dlg.IsOpen()) << "without b the dialog stays open";
}

// A call from another thread takes effect only once the backend pumps the dialog's messages.
// PumpPosted after the join handles WM_JOB_FINISHED, and the bar stays visible.
TEST_F(MainDialogTest, JobThreadShowsProgressControlsThroughTheUserInterfaceThread) {
    ProbeDlg dlg(backend);
    ASSERT_TRUE(dlg.Create());
    std::thread job([&] {
        dlg.ShowProgressControl(IDC_COUNT_BAR, true);
        dlg.PostJobMessage(WM_JOB_FINISHED, 0, 0);
    });
    backend.PumpUntil([&] { return dlg.GetDlgItem(IDC_COUNT_BAR)->IsWindowVisible(); });
    job.join();
    backend.PumpPosted();
    EXPECT_TRUE(dlg.GetDlgItem(IDC_COUNT_BAR)->IsWindowVisible());
}

}  // namespace
}  // namespace kivra
