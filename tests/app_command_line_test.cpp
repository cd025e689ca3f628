// Start-up: the command line's "b" and "e", and what the application object makes of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CustomCommandLineInfo.h"
#include "app/KivraApp.h"
#include "catalog/MessageCatalog.h"
#include "support/HeadlessBackend.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"

namespace kivra {
namespace {

TEST(CommandLineTest, BAndEBareOrAfterOnePrefixCaseSensitiveOthersIgnored) {
    struct Case {
        std::vector<std::string> args;
        bool e;
        bool b;
    };
    const Case cases[] = {
        {{"e"}, true, false},
        {{"/e"}, true, false},
        {{"-e"}, true, false},
        {{"b"}, false, true},
        {{"/b", "-e"}, true, true},
        {{"/E"}, false, false},
        {{"B"}, false, false},
        {{"--b"}, false, false},
        {{"//e"}, false, false},
        {{"report.txt"}, false, false},
        {{"--console", "--frobnicate"}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        CCustomCommandLineInfo info;
        ParseCommandLine(info, c.args);
        // The message names only the argument count, and many cases share a count of one, so a
        // failing case is found by its expected flags rather than by this count.
        EXPECT_EQ(info.eFlag, c.e) << c.args.size();
        EXPECT_EQ(info.bFlag, c.b) << c.args.size();
    }
}

TEST(CommandLineTest, ProgramOptionsTheirValuesAndUsageErrors) {
    CCustomCommandLineInfo info;
    // A value attached with '=' is taken even when it starts with '-'. A short "-b" among long
    // options still sets bFlag, and an unknown option such as "--frobnicate" leaves error empty.
    ParseCommandLine(info, {"--console", "--card", "/media/sd", "--manual=-guide.pdf", "--no-news",
                            "--change-user-info", "-b", "--frobnicate"});
    EXPECT_TRUE(info.console);
    EXPECT_EQ(info.card, "/media/sd") << "a folder keeps its leading '/'";
    EXPECT_TRUE(info.manual);
    EXPECT_EQ(info.manualPath, "-guide.pdf");
    EXPECT_TRUE(info.noNews);
    EXPECT_TRUE(info.changeUserInfo);
    EXPECT_TRUE(info.bFlag);
    EXPECT_EQ(info.error, "");

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--card"}, "--card needs a folder"},
        {{"--card", ""}, "--card needs a folder"},
        {{"--card="}, "--card needs a folder"},
        {{"--manual="}, "--manual= needs a file name"},
        {{"--card=sd", "--manual", "--help", "--version"}, ""},
    };
    for (const Case& c : cases) {
        CCustomCommandLineInfo parsed;
        ParseCommandLine(parsed, c.args);
        EXPECT_EQ(parsed.error, c.error) << c.args[0];
    }
}

// The application object with a main dialog whose self-replacement step is observable and
// that ends as soon as its update job has finished.
class ProbeApp : public CKivraApp {
  public:
    using CKivraApp::CKivraApp;
    // Counts calls to the dialog's CompleteReplacement; each test expects exactly one or none.
    int completions = 0;
    // Records whether a job was running right after the dialog's initialization.
    bool started = false;

  protected:
    std::unique_ptr<CKivraDlg> MakeMainDialog(DialogBackend& backend) override {
        class Dlg : public CKivraDlg {
          public:
            Dlg(DialogBackend& b, ProbeApp& app) : CKivraDlg(b), app_(app) {
                // Ends the modal run once the job has given the controls back.
                MapMessage(WM_JOB_FINISHED, [this](uintptr_t w, intptr_t l) {
                    OnJobFinished(w, l);
                    EndDialog(0);
                    return intptr_t{0};
                });
            }

          protected:
            // A counter takes the place of the replacement step, so the test can see whether
            // start-up reached it without anything being replaced.
            void CompleteReplacement() override { ++app_.completions; }
            bool OnInitDialog() override {
                CKivraDlg::OnInitDialog();
                app_.started = JobRunning();
                // Without a job, no WM_JOB_FINISHED would ever arrive, so the dialog is ended here
                // to keep the modal run from waiting forever.
                if (!JobRunning()) {
                    EndDialog(0);
                }
                return false;
            }

          private:
            ProbeApp& app_;
        };
        return std::make_unique<Dlg>(backend, *this);
    }
};

class AppStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MessageCatalog::SelectLanguage(1033);
        ASSERT_TRUE(server.listening());
        // Every update request gets this reply, so the job ends quickly and ends the dialog
        // through the WM_JOB_FINISHED handler.
        server.Reply("POST", "/script/update.php", "Incorrect");
        // Points the application at the local test server. The override is removed in TearDown so
        // later tests do not reach a server that is gone.
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
        // Credentials on the card, so that an update job can start at all.
        card.Write("pass.ini", "serial=1\r\npass=2\r\n");
    }
    void TearDown() override { unsetenv("UPDATE_SERVER_URL"); }

    test::TestHttpServer server;
    test::TempCard card;
    headless::HeadlessBackend backend;
};

TEST_F(AppStartTest, ECompletesTheReplacementAndStartsTheUpdate) {
    for (const char* arg : {"e", "-e"}) {
        ProbeApp app(backend);
        EXPECT_FALSE(app.InitInstance({arg}));
        EXPECT_EQ(app.completions, 1);
        EXPECT_TRUE(app.started);
        EXPECT_FALSE(app.EndedDuringJob());
    }
    // One update.php request per spelling, two in all: each spelling started its own job.
    EXPECT_EQ(server.Count("/script/update.php"), 2u);
}

// Neither argument sets eFlag ("/E" differs only in case), so neither the replacement step nor an
// update job runs, and the server sees no request.
TEST_F(AppStartTest, CapitalEOrAFileNameStartsNothing) {
    for (const char* arg : {"/E", "manual.pdf"}) {
        ProbeApp app(backend);
        app.InitInstance({arg});
        EXPECT_EQ(app.completions, 0);
        EXPECT_FALSE(app.started);
    }
    EXPECT_EQ(server.Count("/script/update.php"), 0u);
}

}  // namespace
}  // namespace kivra
