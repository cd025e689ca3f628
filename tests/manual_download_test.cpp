/*
 * Drives the manual download end to end against a local HTTP server, a scripted job window and a
 * temporary card folder, then checks the requests, files, dialog events and messages it leaves
 * behind. SetUp points UPDATE_SERVER_URL at the server and clears proxy variables. Each test then
 * scripts the server's reply to the address request (POST /script/manual.php) and, where a save is
 * wanted, queues the save dialog's answer before calling RunManualDownload. Tests that need a
 * clean record swap in a fresh ScriptedJobWindow through job.hwnd, because the fixture's window
 * keeps everything it saw. ManualWorker tests hand over a heap job that the worker deletes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/UpdateJob.h"
#include "support/ScriptedJobWindow.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"
#include "tasks/ManualDownload.h"

using namespace kivra;
using kivra::test::TempCard;
using kivra::test::TestHttpServer;
using Kind = ScriptedJobWindow::Event::Kind;

namespace {

using Box = std::pair<std::u16string, unsigned>;

// Pairs a catalogue text with MB_OK, the shape in which ScriptedJobWindow's messages() reports a
// message box, so expected messages compare directly.
Box Message(int id) {
    return {MessageCatalog::GetText(id), MB_OK};
}

// An address on 127.0.0.1 where nothing listens: a server's port, taken after it has stopped.
std::string ClosedBaseUrl() {
    TestHttpServer gone;
    return gone.BaseUrl();
}

class ManualDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A server that failed to bind would make every later expectation fail for the wrong
        // reason, so the test stops here.
        ASSERT_TRUE(server.listening());
        // The overwrite flag 1 replaces any value left by an earlier test, including the closed
        // address that ConnectionFailuresEndTheJobWithTheirMessage sets.
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
        // Clearing these variables keeps any proxy from the environment from standing between the
        // code and the server on 127.0.0.1.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        // Fixes the catalogue language so the texts shown and the texts expected come from the
        // same table whatever the machine's locale.
        MessageCatalog::SelectLanguage(1033);
        job.hwnd = &window;
        // Serial and password contain '&', '=', '+' and '%', which would break the form body
        // unless escaped; SavesTheManualWholeAndOpensIt checks the escaped body.
        job.serial = u"SN 1&2";
        job.password = u"p=w+%";
    }

    // The server names `address` as the manual's place and serves `pdf` at /docs/manual.pdf.
    void ServeManual(const std::string& address, const std::string& pdf = "%PDF-1.4 manual") {
        // The reply is the literal prefix "PDF AT: " followed by the address;
        // InvalidRepliesAreRefusedBeforeAnyDownload shows that any deviation from this exact form
        // is refused.
        server.Reply("POST", "/script/manual.php", "PDF AT: " + address);
        server.Reply("GET", "/docs/manual.pdf", pdf, 200, "application/pdf");
    }

    std::string Path(const std::string& name) const { return (card.root() / name).string(); }

    // Lists every file and folder under the card, relative to its root and sorted, so a leftover
    // temporary file shows up as an extra name.
    std::vector<std::string> CardEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(card.root())) {
            names.push_back(entry.path().lexically_relative(card.root()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The counts the dialog showed last.
    std::pair<int32_t, int32_t> LastCounts() const {
        const auto snapshots = window.snapshots();
        if (snapshots.empty()) {
            // The pair -1, -1 marks a dialog that never received a snapshot, which no real count
            // equals.
            return {-1, -1};
        }
        return {snapshots.back().filesDone, snapshots.back().filesTotal};
    }

    TempCard card;
    TestHttpServer server;
    ScriptedJobWindow window;
    UpdateJob job;
};

}  // namespace

TEST_F(ManualDownloadTest, SavesTheManualWholeAndOpensIt) {
    // 300 * 1024 bytes is 300 kilobytes, which gives the 300 of 300 count looked for below.
    const std::string pdf = TestHttpServer::PatternBytes(0, 300 * 1024);
    ServeManual(server.Url("docs/manual.pdf"), pdf);
    // A file already at the chosen path must end up replaced whole by the download.
    card.Write("manual.pdf", "an older manual");
    window.QueueSaveAnswer(Path("manual.pdf"));

    EXPECT_EQ(RunManualDownload(job), 0);

    // The address request: the credentials escaped only where they would change the form.
    const auto request = server.Last("/script/manual.php");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    // Only '&', '=', '+' and '%' become %26, %3D, %2B and %25; the space in "SN 1&2" stays
    // literal, yet Param still decodes both fields back to the originals.
    EXPECT_EQ(request->body, "serial=SN 1%262&pwd=p%3Dw%2B%25");
    EXPECT_EQ(request->Param("serial"), "SN 1&2");
    EXPECT_EQ(request->Param("pwd"), "p=w+%");

    EXPECT_EQ(server.Last("/docs/manual.pdf")->method, "GET");
    EXPECT_EQ(card.Read("manual.pdf"), pdf);
    EXPECT_EQ(CardEntries(), std::vector<std::string>{"manual.pdf"}) << "no temporary file left";
    const auto opened = window.events(Kind::Open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, Path("manual.pdf"));
    EXPECT_TRUE(window.messages().empty());

    // What the dialog showed: message 40, then 66, kilobytes during the download, 0 of 0 at the
    // end.
    const auto snapshots = window.snapshots();
    // Needs at least the two status snapshots plus one carrying kilobyte counts.
    ASSERT_GE(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].status, MessageCatalog::GetText(msg::kConnecting));
    EXPECT_EQ(snapshots[1].status, MessageCatalog::GetText(msg::kDownloadingManual));
    bool sawKilobytes = false;
    for (const auto& s : snapshots) {
        // During the download, filesDone and filesTotal carry kilobytes, so 300 of 300 means all
        // 300 * 1024 bytes were counted.
        sawKilobytes = sawKilobytes || (s.filesDone == 300 && s.filesTotal == 300);
    }
    EXPECT_TRUE(sawKilobytes);
    // At the end the status stays on the downloading text while the counts are reset to 0 of 0.
    EXPECT_EQ(window.lastStatus(), MessageCatalog::GetText(msg::kDownloadingManual));
    EXPECT_EQ(LastCounts(), std::make_pair(0, 0));
}

TEST_F(ManualDownloadTest, ProposesTheNameAndFetchesTheWholeAddress) {
    struct Case {
        std::string path;
        std::u16string proposal;
    };
    const Case cases[] = {
        {"docs/manual.pdf", u"manual.pdf"},
        {"docs/", u"docs/"},  // a '/' among the last three bytes is never the separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.ClearRequests();
        server.Reply("POST", "/script/manual.php", "PDF AT: " + server.Url(c.path));
        server.Reply("GET", "/" + c.path, "%PDF");
        ScriptedJobWindow cancelling;  // the save dialog's default is to cancel
        job.hwnd = &cancelling;
        // The return value is ignored here; only the requests made and the dialog events matter.
        RunManualDownload(job);
        ASSERT_TRUE(server.Last("/" + c.path));
        // Comparing target shows the whole path after the host is requested as given, not cut down
        // to the proposed name.
        EXPECT_EQ(server.Last("/" + c.path)->target, "/" + c.path);
        const auto saves = cancelling.events(Kind::SaveDialog);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].text, c.proposal);
        // Cancelling writes nothing, shows nothing and leaves the counts at 0 of 0.
        EXPECT_TRUE(cancelling.messages().empty());
        EXPECT_TRUE(cancelling.events(Kind::Open).empty());
        const auto snapshots = cancelling.snapshots();
        ASSERT_FALSE(snapshots.empty());
        EXPECT_EQ(snapshots.back().filesDone, 0);
        EXPECT_EQ(snapshots.back().filesTotal, 0);
    }
    // The card is still empty after both cases, because each save was cancelled.
    EXPECT_TRUE(CardEntries().empty());
}

TEST(ProposedManualName, KeepsOnlyAPlainNameOfAtMost99Characters) {
    const std::string prefix = "PDF AT: http://host/";
    struct Case {
        std::string address;  // after the prefix
        std::u16string proposal;
    };
    const Case cases[] = {
        {"a/b/manual.pdf", u"manual.pdf"},
        {"docs/", u"docs/"},
        {"x/ab", u"ab"},              // the '/' among the last bytes would make a path
        {"d/a\\b\\c.pdf", u"c.pdf"},  // so would a backslash
        {"x/../", u""},
        {"d/\xE5\x8F\x96\xE6\x89\xB1.pdf", u"\u53D6\u6271.pdf"},
        {"d/" + std::string(150, 'n'), std::u16string(99, u'n')},
        // The cut never splits a character outside the basic plane.
        {"d/" + std::string(98, 'n') + "\xF0\x9F\x98\x80" + "x", std::u16string(98, u'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // With 150 'n' the proposal is cut to 99 UTF-16 units. With 98 'n' and then a character
        // that needs two units, 98 + 2 = 100 would pass 99, so that character is dropped whole,
        // along with the 'x' after it.
        EXPECT_EQ(ProposedManualName(prefix + c.address), c.proposal);
    }
}

TEST_F(ManualDownloadTest, InvalidRepliesAreRefusedBeforeAnyDownload) {
    const std::string address = server.Url("docs/manual.pdf").substr(7);  // without "http://"
    const std::string cases[] = {
        "PDF AT: https://" + address,
        " PDF AT: http://" + address,
        "pdf at: http://" + address,
        "PDF AT:http://" + address,
        "PDF AT: http:/",
        "P",
        "",
        std::string("PDF AT: http://127.0.0.1:1/\0", 28) + address,
    };
    for (const auto& reply : cases) {
        SCOPED_TRACE(reply);
        server.ClearRequests();
        server.Reply("POST", "/script/manual.php", reply);
        ScriptedJobWindow fresh;
        job.hwnd = &fresh;
        RunManualDownload(job);
        EXPECT_EQ(fresh.messages(), std::vector<Box>{Message(msg::kInvalidResponse)});
        EXPECT_EQ(server.Count("/docs/manual.pdf"), 0u);
        EXPECT_TRUE(fresh.events(Kind::SaveDialog).empty());
    }
}

TEST_F(ManualDownloadTest, MissingCredentialsSendNothingAndTheJobStillFinishes) {
    for (const auto& [serial, password] :
         {std::pair<std::u16string, std::u16string>{u"SN1", u""}, {u"", u"pw"}}) {
        ScriptedJobWindow fresh;
        // ManualWorker owns the job and deletes it, so it is allocated with new and never touched
        // after the call.
        auto* owned = new UpdateJob{};
        owned->hwnd = &fresh;
        owned->serial = serial;
        owned->password = password;
        ManualWorker(owned);  // deletes the job
        EXPECT_EQ(fresh.messages(), std::vector<Box>{Message(msg::kNeedCredentials)});
        // The only post is WM_JOB_FINISHED with 0, so the job is ended even though it stopped at
        // the credential check.
        EXPECT_EQ(fresh.posts(),
                  (std::vector<std::pair<unsigned, uintptr_t>>{{WM_JOB_FINISHED, 0}}));
    }
    // Neither case reached the server: an empty serial, or an empty password, is each enough to
    // stop before the request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ManualDownloadTest, OpensOnlyWhatEndsInPdf) {
    struct Case {
        std::string name;
        bool opened;
    };
    // Only the ending decides, without regard to case: ".Pdf" opens, while ".pdf.bak" does not
    // because ".pdf" must end the name.
    const Case cases[] = {{"manual.txt", false}, {"manual.pdf.bak", false}, {"MANUAL.Pdf", true}};
    ServeManual(server.Url("docs/manual.pdf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedJobWindow fresh;
        fresh.QueueSaveAnswer(Path(c.name));
        job.hwnd = &fresh;
        RunManualDownload(job);
        // Every name is written whatever its ending; only opening depends on it.
        EXPECT_EQ(card.Read(c.name), "%PDF-1.4 manual");
        EXPECT_EQ(fresh.events(Kind::Open).size(), c.opened ? 1u : 0u);
        EXPECT_TRUE(fresh.messages().empty());
    }
}

TEST_F(ManualDownloadTest, SavesUnderAJapaneseFolderName) {
    ServeManual(server.Url("docs/manual.pdf"));
    // The folder and file names are non-ASCII UTF-8, so this checks that the chosen path reaches
    // both the file system and the open event intact.
    std::filesystem::create_directory(card.root() /
                                      "\xE5\x8F\x96\xE6\x89\xB1\xE8\xAA\xAC\xE6\x98\x8E");
    const std::string path = Path(
        "\xE5\x8F\x96\xE6\x89\xB1\xE8\xAA\xAC\xE6\x98\x8E/"
        "\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB.pdf");
    window.QueueSaveAnswer(path);
    RunManualDownload(job);
    // The path is made relative again because card.Read takes a name under the card's root.
    EXPECT_EQ(card.Read(std::filesystem::path(path).lexically_relative(card.root()).string()),
              "%PDF-1.4 manual");
    const auto opened = window.events(Kind::Open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, path);
}

TEST_F(ManualDownloadTest, ConnectionFailuresEndTheJobWithTheirMessage) {
    // The address request cannot reach the server.
    setenv("UPDATE_SERVER_URL", ClosedBaseUrl().c_str(), 1);
    RunManualDownload(job);
    EXPECT_EQ(window.messages(), std::vector<Box>{Message(msg::kCannotConnect)});

    // The server answers, but the manual's own address cannot be reached.
    setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
    // The reply names the closed port, so the address request succeeds and only the GET for the
    // manual fails.
    server.Reply("POST", "/script/manual.php", "PDF AT: " + ClosedBaseUrl() + "manual.pdf");
    ScriptedJobWindow second;
    job.hwnd = &second;
    RunManualDownload(job);
    EXPECT_EQ(second.messages(), std::vector<Box>{Message(msg::kErrorDownloadingData)});
    // No save dialog appears, which shows the download is fetched before the user is asked where
    // to save it.
    EXPECT_TRUE(second.events(Kind::SaveDialog).empty());
}

TEST_F(ManualDownloadTest, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
    ServeManual(server.Url("docs/manual.pdf"), TestHttpServer::PatternBytes(0, 64 * 1024));

    // The chosen folder does not exist: the file cannot be created.
    window.QueueSaveAnswer(Path("no-such-folder/manual.pdf"));
    RunManualDownload(job);
    EXPECT_EQ(window.messages(), std::vector<Box>{Message(msg::kCannotSave)});
    EXPECT_TRUE(window.events(Kind::Open).empty());
    // Counts return to 0 of 0 even when saving fails.
    EXPECT_EQ(LastCounts(), std::make_pair(0, 0));
    EXPECT_TRUE(CardEntries().empty());

    // The file is begun but the disk refuses the rest (a file-size limit stands in for a full
    // disk): the old manual stays as it was, no partial file remains, and nothing is opened.
    card.Write("manual.pdf", "an older manual");
    ScriptedJobWindow second;
    second.QueueSaveAnswer(Path("manual.pdf"));
    job.hwnd = &second;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 4096 bytes is far below the 64 * 1024-byte manual, so writing fails partway through.
    small.rlim_cur = 4096;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it makes
    // the write fail with an error instead.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunManualDownload(job);
    // The limit and the handler are restored straight after the run, before any check, so later
    // tests write files without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(second.messages(), std::vector<Box>{Message(msg::kCannotSave)});
    EXPECT_TRUE(second.events(Kind::Open).empty());
    // The old text surviving means the failed write did not truncate or overwrite the existing
    // manual.pdf.
    EXPECT_EQ(card.Read("manual.pdf"), "an older manual");
    EXPECT_EQ(CardEntries(), std::vector<std::string>{"manual.pdf"});
}

TEST(ManualWorker, RunsTheJobOnItsOwnThreadThenPostsItsEnd) {
    ScriptedJobWindow window(ScriptedJobWindow::Mode::Threaded);
    auto* job = new UpdateJob;  // the worker deletes it
    job->hwnd = &window;
    job->notify = 1;
    job->programPath = u"/card/UPDATE";
    // The job runs on its own std::thread, joined before waiting for WM_JOB_FINISHED. With serial
    // and password left empty, it ends with the credential message.
    std::thread(ManualWorker, job).join();
    window.WaitForPost(WM_JOB_FINISHED);
    EXPECT_EQ(window.messages(), std::vector<Box>{Message(msg::kNeedCredentials)});
}
