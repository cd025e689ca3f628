// The file-list run: which files are fetched, what lands on the card, what ver.dat and pass.ini
// hold afterwards, and what the user is told.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "catalog/MessageIds.h"
#include "res/ControlIds.h"
#include "update_fixture.h"

namespace kivra::test {
namespace {

using Kind = ScriptedJobWindow::Event::Kind;
namespace fs = std::filesystem;

const std::string kPassIni = "serial=123456789\r\npass=demo-pass\r\n";

std::vector<std::string> Digests(const std::vector<ListEntry>& entries) {
    std::vector<std::string> result;
    for (const ListEntry& entry : entries) {
        result.push_back(Md5Of(entry.contents));
    }
    return result;
}

// Temporary download files left in the card's root.
bool LeftoverTemporaries(const TempCard& card) {
    for (const auto& item : fs::directory_iterator(card.root())) {
        if (item.path().filename().string().starts_with(".~")) {
            return true;
        }
    }
    return false;
}

class UpdateDownloadTest : public UpdateJobTest {
  protected:
    // Serves a list whose second entry names `second` and runs a job: the walk must refuse that
    // entry before anything is fetched for it, and close the session.
    void ExpectSecondEntryRefused(const std::string& second, const std::string& contents) {
        fs::remove(card.root() / "a.txt");  // fetched again each time: index 0 is downloaded
        ServeList({{"a.txt", "a"}, {second, contents}});
        server.ClearRequests();
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        EXPECT_EQ(w.messages(), (std::vector<Box>{{Text(msg::kCannotCreateFile, {2}), MB_OK},
                                                  {Text(msg::kUpdateFailed), MB_ICONWARNING}}));
        EXPECT_EQ(GetRequests(), (std::vector<std::string>{"0", "-1"}));
    }
};

TEST_F(UpdateDownloadTest, EmptyCardIsFilledThenFoundCurrent) {
    const std::vector<ListEntry> entries = {
        {"UPDATE.cfg", "config=1\n"},
        {"Data\\Cars\\list.bin", std::string("\0\1\2BF\r\n", 7)},
        {"Data\\notes.txt", "n"},
    };
    ServeList(entries);
    Run();

    EXPECT_EQ(card.Read("UPDATE.cfg"), "config=1\n");
    EXPECT_EQ(card.Read("Data/Cars/list.bin"), std::string("\0\1\2BF\r\n", 7));
    EXPECT_EQ(card.Read("Data/notes.txt"), "n");
    EXPECT_EQ(card.Read("ver.dat"), VerDat(entries, Digests(entries)));
    EXPECT_EQ(card.Read("pass.ini"), kPassIni);
    EXPECT_FALSE(LeftoverTemporaries(card));
    EXPECT_EQ(window.messages(),
              std::vector<Box>({{Text(msg::kUpdateComplete), MB_ICONINFORMATION}}));
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(GetRequests(), (std::vector<std::string>{"0", "1", "2", "-1"}));
    for (const RecordedRequest& request : server.requests()) {
        if (request.path == "/script/get.php") {
            EXPECT_EQ(request.body.substr(0, 2), "f=");
            EXPECT_NE(request.Header("Cookie").find("session=s1"), std::string::npos);
        }
    }
    EXPECT_EQ(window.lastStatus(),
              Text(msg::kConnecting) + u"Downloading file: UPDATE.cfg - 9 bytes: OK\r\n\r\n" +
                  u"Downloading file: Data\\Cars\\list.bin - 7 bytes: OK\r\n\r\n" +
                  u"Downloading file: Data\\notes.txt - 1 bytes: OK\r\n\r\n");
    EXPECT_EQ(ProgressBoard.filesDone.load(), 3);
    EXPECT_EQ(ProgressBoard.filesTotal.load(), 3);
    // The four progress controls shown, then the file bar and label hidden at the end.
    std::vector<std::pair<int, bool>> controls;
    for (const auto& event : window.events(Kind::ShowControl)) {
        controls.emplace_back(event.controlId, event.show);
    }
    EXPECT_EQ(controls, (std::vector<std::pair<int, bool>>{{kivra_dlg::IDC_COUNT_BAR, true},
                                                           {kivra_dlg::IDC_COUNT_LABEL, true},
                                                           {kivra_dlg::IDC_FILE_BAR, true},
                                                           {kivra_dlg::IDC_FILE_LABEL, true},
                                                           {kivra_dlg::IDC_FILE_BAR, false},
                                                           {kivra_dlg::IDC_FILE_LABEL, false}}));

    // Second run on the same card: nothing fetched, nothing rewritten.
    card.Write("ver.dat", card.Read("ver.dat"));  // same bytes, to compare the time stamp
    const auto written = fs::last_write_time(card.root() / "ver.dat");
    card.Write("pass.ini", "serial=123456789\npass=demo-pass\n");
    ScriptedJobWindow second;
    server.ClearRequests();
    auto* job = NewJob(second);
    job->outcome = &outcome;
    UpdateWorker(job);
    EXPECT_EQ(second.messages(), std::vector<Box>({{Text(msg::kUpToDate), MB_ICONINFORMATION}}));
    EXPECT_EQ(outcome, UpdateOutcome::UpToDate);
    EXPECT_EQ(GetRequests(), std::vector<std::string>{"-1"});
    EXPECT_EQ(card.Read("ver.dat"), VerDat(entries, Digests(entries)));
    EXPECT_EQ(fs::last_write_time(card.root() / "ver.dat"), written);
    EXPECT_EQ(card.Read("pass.ini"), "serial=123456789\npass=demo-pass\n");
}

TEST_F(UpdateDownloadTest, BatchModeShowsNoClosingBoxAndExits) {
    ServeList({{"a.txt", "abc"}});
    for (const Box& expectedNone : {Box{Text(msg::kUpdateComplete), MB_ICONINFORMATION},
                                    Box{Text(msg::kUpToDate), MB_ICONINFORMATION}}) {
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w, u"123456789", u"demo-pass", 1));
        EXPECT_TRUE(w.messages().empty()) << Utf16ToUtf8(expectedNone.first);
        ASSERT_GE(w.posts().size(), 2u);
        EXPECT_EQ(w.posts()[w.posts().size() - 2], Post(WM_JOB_FINISHED, 0));
        EXPECT_EQ(w.posts().back(), Post(WM_JOB_EXIT, 0));
    }
    EXPECT_EQ(card.Read("a.txt"), "abc");
}

// Each way a download can fail: its message, then "Update failed"; the closing request still
// goes out, the card's old copy and its record are untouched, the file bar stays visible.
TEST_F(UpdateDownloadTest, DownloadFailuresStopTheWalkAndKeepTheCard) {
    // Lets the stalled reply's thread go once the client has given up on it.
    auto released = std::make_shared<std::atomic<bool>>(false);
    struct Case {
        std::string name;
        std::function<void(const RecordedRequest&, httplib::Response&)> reply;
        std::vector<Box> boxes;
        std::u16string statusTail;
    };
    const std::vector<Case> cases = {
        {"marker alone",
         [](const RecordedRequest&, httplib::Response& res) { res.set_content("BF", "x/y"); },
         {{Text(msg::kDownloadFailed2), MB_OK}},
         u"Downloading file: Data\\b.txt"},
        {"empty body",
         [](const RecordedRequest&, httplib::Response& res) { res.set_content("", "x/y"); },
         {{Text(msg::kDownloadFailed2), MB_OK}},
         u"Downloading file: Data\\b.txt"},
        {"no marker",
         [](const RecordedRequest&, httplib::Response& res) { res.set_content("<html>", "x/y"); },
         {{Text(msg::kDownloadFailed3), MB_OK}},
         u"Downloading file: Data\\b.txt - 4 bytes:"},
        {"transfer breaks off",
         [](const RecordedRequest&, httplib::Response& res) {
             res.set_content_provider(1000, "x/y", [](size_t, size_t, httplib::DataSink& sink) {
                 sink.write("BFpartial", 9);
                 return false;
             });
         },
         {{Text(msg::kDownloadFailed1), MB_OK}},
         u"Downloading file: Data\\b.txt"},
        // The server stops sending in the middle of the body: the stall limit ends the
        // transfer as a failed download.
        {"server stalls",
         [released](const RecordedRequest&, httplib::Response& res) {
             res.set_content_provider(
                 1000, "x/y", [released](size_t, size_t, httplib::DataSink& sink) {
                     sink.write("BFpartial", 9);
                     for (int i = 0; i < 400 && !*released; ++i) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                     }
                     return false;
                 });
         },
         {{Text(msg::kDownloadFailed1), MB_OK}},
         u"Downloading file: Data\\b.txt"},
    };
    setenv("UPDATE_STALL_TIMEOUT", "1", 1);
    const std::vector<ListEntry> entries = {{"a.txt", "new a"}, {"Data\\b.txt", "new b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *released = false;
        TempCard fresh;
        fresh.Write("Data/b.txt", "old b");
        fresh.Write("ver.dat", "previous record");
        fresh.Write("pass.ini", "serial=1\r\npass=2\r\n");
        ServeList(entries);
        server.On("POST", "/script/get.php",
                  [reply = c.reply](const RecordedRequest& request, httplib::Response& res) {
                      if (request.Param("f") == "0") {
                          res.set_content("BFnew a", "x/y");
                      } else if (request.Param("f") == "1") {
                          reply(request, res);
                      } else {
                          res.set_content("ok", "text/plain");
                      }
                  });
        server.ClearRequests();
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        *released = true;

        std::vector<Box> boxes = c.boxes;
        boxes.push_back({Text(msg::kUpdateFailed), MB_ICONWARNING});
        EXPECT_EQ(w.messages(), boxes);
        EXPECT_EQ(GetRequests(), (std::vector<std::string>{"0", "1", "-1"}));
        EXPECT_EQ(fresh.Read("a.txt"), "new a");
        EXPECT_EQ(fresh.Read("Data/b.txt"), "old b");
        EXPECT_EQ(fresh.Read("ver.dat"), "previous record");
        EXPECT_EQ(fresh.Read("pass.ini"), "serial=1\r\npass=2\r\n");
        EXPECT_FALSE(LeftoverTemporaries(fresh));
        EXPECT_TRUE(w.lastStatus().ends_with(c.statusTail));
        for (const auto& event : w.events(Kind::ShowControl)) {
            EXPECT_TRUE(event.show);
        }
    }
    unsetenv("UPDATE_STALL_TIMEOUT");
}

// A path that would leave the card is refused before anything is sent for it.
TEST_F(UpdateDownloadTest, PathsOutsideTheCardAreRefused) {
    // The card's parent is private to this test, so a stray file there cannot fail it and a
    // fault in the path check writes nowhere else.
    const fs::path outside = card.root().parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, card.root() / "link");
    for (std::string bad : {"..\\x.dat", "C:\\x.dat", "\\x.dat", "/x.dat", "Data\\..\\..\\x.dat",
                            "Data/../../x.dat", "link\\x.dat"}) {
        SCOPED_TRACE(bad);
        ExpectSecondEntryRefused(bad, "evil");
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(card.root().parent_path() / "x.dat"));
    }
    fs::remove_all(outside);
}

// A doubled separator names the same folder: the file lands there, and ver.dat keeps the path
// as the list spells it.
TEST_F(UpdateDownloadTest, DoubledSeparatorsStayOnTheCard) {
    const std::vector<ListEntry> entries = {{"Data\\\\x.dat", "x"}, {"A\\/B\\\\y.dat", "y"}};
    ServeList(entries);
    Run();
    EXPECT_EQ(window.messages(),
              (std::vector<Box>{{Text(msg::kUpdateComplete), MB_ICONINFORMATION}}));
    EXPECT_EQ(card.Read("Data/x.dat"), "x");
    EXPECT_EQ(card.Read("A/B/y.dat"), "y");
    EXPECT_EQ(card.Read("ver.dat"), VerDat(entries, Digests(entries)));
}

#ifndef _WIN32
// The files an update rewrites keep their modes: a tool program stays executable, a private
// pass.ini stays private. (Windows files have no modes.)
TEST_F(UpdateDownloadTest, ReplacedFilesKeepTheirModes) {
    card.Write("pass.ini", kPassIni);
    card.Write("bin/tool", "old tool");
    ASSERT_EQ(chmod((card.root() / "pass.ini").c_str(), 0600), 0);
    ASSERT_EQ(chmod((card.root() / "bin/tool").c_str(), 0755), 0);
    ServeList({{"bin\\tool", "new tool"}});
    Run();
    ASSERT_EQ(card.Read("bin/tool"), "new tool");
    struct stat info;
    ASSERT_EQ(stat((card.root() / "bin/tool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((card.root() / "pass.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}
#endif

// The utility's own files are not the list's to write: an entry naming one is refused like a
// path off the card, before anything is fetched for it, and the walk stops there.
TEST_F(UpdateDownloadTest, EntriesNamingTheUtilitysOwnFilesAreRefused) {
    card.Write("pass.ini", kPassIni);
    card.Write("ver.dat", "previous record");
    for (std::string own : {"pass.ini", "PASS.INI", "ver.dat", "UPDATE", "new_UPDATE", "old_UPDATE",
                            "UPDATE.exe", ".~x.AbC123", "Data\\.~y.dat.ZZZZZZ"}) {
        SCOPED_TRACE(own);
        ExpectSecondEntryRefused(own, "the server's bytes");
        EXPECT_EQ(card.Read("pass.ini"), kPassIni);
        EXPECT_EQ(card.Read("ver.dat"), "previous record");
    }
}

// Two entries for one file (the same path, or a spelling that resolves alike): ver.dat gives
// both the digest of what the card holds, so the next run finds the file current.
TEST_F(UpdateDownloadTest, EntriesForOneFileRecordWhatTheCardHolds) {
    const std::vector<ListEntry> entries = {{"Data\\x.dat", "one", 1}, {"Data\\\\x.dat", "two", 1}};
    ServeList(entries);
    Run();
    EXPECT_EQ(card.Read("Data/x.dat"), "two");
    EXPECT_EQ(card.Read("ver.dat"), VerDat(entries, {Md5Of("two"), Md5Of("two")}));

    server.ClearRequests();
    ScriptedJobWindow again;
    UpdateWorker(NewJob(again));
    EXPECT_EQ(GetRequests(), std::vector<std::string>{"-1"});
    EXPECT_EQ(again.messages(), (std::vector<Box>{{Text(msg::kUpToDate), MB_ICONINFORMATION}}));
}

TEST_F(UpdateDownloadTest, FolderAndFileCreationFailuresAreNumberedApart) {
    struct Case {
        std::string name;
        std::string blocker;  // what is on the card already
        int number;
    };
    const Case cases[] = {
        {"a file where a folder must be", "Data", 1003},
        {"a folder where the file must be", "Data/x.dat/keep", 3},
    };
    const std::vector<ListEntry> entries = {{"a", "1"}, {"b", "2"}, {"Data\\x.dat", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCard fresh;
        fresh.Write(c.blocker, "in the way");
        ServeList(entries);
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        EXPECT_EQ(w.messages(), (std::vector<Box>{{Text(msg::kCannotCreateFile, {c.number}), MB_OK},
                                                  {Text(msg::kUpdateFailed), MB_ICONWARNING}}));
        EXPECT_EQ(fresh.Read(c.blocker), "in the way");
        EXPECT_FALSE(LeftoverTemporaries(fresh));
    }
}

// A card that fills up during a transfer: the write error is reported as such (58, not 55),
// the old copy stays whole and no temporary file is left.
TEST_F(UpdateDownloadTest, WriteFailureDuringTransferKeepsTheOldCopy) {
    const std::string old(1000, 'o');
    card.Write("big.bin", old);
    const uint64_t length = 4 << 20;
    ServeList({{"big.bin", "", 0, "rev", static_cast<int64_t>(length - 2), std::string(16, 'x')}});
    server.ServeStream("POST", "/script/get.php", length, [](uint64_t offset, char* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            out[i] = offset + i == 0 ? 'B' : offset + i == 1 ? 'F' : 'd';
        }
    });
    // The file-size limit makes write() fail with EFBIG, as a full card would with ENOSPC.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Run();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(window.messages(), (std::vector<Box>{{Text(msg::kCannotCreateFile, {1}), MB_OK},
                                                   {Text(msg::kUpdateFailed), MB_ICONWARNING}}));
    EXPECT_EQ(card.Read("big.bin"), old);
    EXPECT_FALSE(card.Exists("ver.dat"));
    EXPECT_FALSE(LeftoverTemporaries(card));
}

// When the card's copy counts as current, by size and digest or by the previous ver.dat.
TEST_F(UpdateDownloadTest, CurrentCopiesAreJudgedByDigestOrPreviousRecord) {
    const std::string contents = "report data";
    const std::string changed = "report dat!";
    struct Case {
        std::string name;
        uint8_t localDigest;
        std::string onCard;
        std::string previousPath;  // empty: no ver.dat
        std::string previousRevision;
        std::string previousMd5;
        bool fetched;
    };
    const Case cases[] = {
        {"same digest", 0, contents, "", "", "", false},
        {"one byte changed", 0, changed, "", "", "", true},
        {"missing", 0, "", "", "", "", true},
        {"record but no ver.dat", 1, contents, "", "", "", true},
        {"record by full path", 1, contents, "Rep\\r.dat", "rev-1", Md5Of(contents), false},
        {"record by base name", 1, contents, "r.dat", "rev-1", Md5Of(contents), false},
        {"record, other revision", 1, contents, "r.dat", "rev-2", Md5Of(contents), true},
        {"record, card changed", 1, changed, "r.dat", "rev-1", Md5Of(contents), true},
        {"record of another file", 1, contents, "Other\\x.dat", "rev-1", Md5Of(contents), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCard fresh;
        if (!c.onCard.empty()) {
            fresh.Write("Rep/r.dat", c.onCard);
        }
        if (!c.previousPath.empty()) {
            ListEntry previous{c.previousPath, "", 0, c.previousRevision, 11, c.previousMd5};
            fresh.Write("ver.dat", VerDat({previous}, {c.previousMd5}) + "short tail");
        }
        // The listed digest only decides when localDigest is 0.
        ListEntry entry{"Rep\\r.dat", contents, c.localDigest,
                        "rev-1",      -1,       c.localDigest ? std::string(16, '\x55') : ""};
        ServeList({entry});
        server.ClearRequests();
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        const std::vector<std::string> expected =
            c.fetched ? std::vector<std::string>{"0", "-1"} : std::vector<std::string>{"-1"};
        EXPECT_EQ(GetRequests(), expected);
        EXPECT_EQ(fresh.Read("Rep/r.dat"), contents);
        if (c.fetched) {
            // ver.dat carries the digest of the card's copy, not the listed one.
            EXPECT_EQ(fresh.Read("ver.dat"), VerDat({entry}, {Md5Of(contents)}));
        }
    }
}

// A file the walk replaced is judged by its new contents when the list names it again, not by
// a digest read before the replacement.
TEST_F(UpdateDownloadTest, AFileListedTwiceIsJudgedAfterItsDownload) {
    card.Write("Data/x.dat", "old contents");
    ServeList({{"Data\\x.dat", "new contents"}, {"Data\\x.dat", "new contents"}});
    Run(1);
    EXPECT_EQ(GetRequests(), (std::vector<std::string>{"0", "-1"}));
    EXPECT_EQ(card.Read("Data/x.dat"), "new contents");
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
}

// A kept local-digest file is recorded with the digest of the card's copy, and the last whole
// record of an exact-length ver.dat counts: the second run fetches nothing.
TEST_F(UpdateDownloadTest, KeptFileKeepsItsCardDigestAndTheLastRecordCounts) {
    const std::string kept = "kept report";
    card.Write("Rep/a.dat", kept);
    card.Write("b.bin", "old b");
    const ListEntry a{"Rep\\a.dat", kept, 1, "rev-1", -1, std::string(16, '\x55')};
    const ListEntry b{"b.bin", "new b"};
    // No short tail: the record of the kept file ends the previous ver.dat exactly.
    card.Write("ver.dat", VerDat({b, a}, {Md5Of("old b"), Md5Of(kept)}));
    ServeList({b, a});
    Run();
    EXPECT_EQ(GetRequests(), (std::vector<std::string>{"0", "-1"}));
    EXPECT_EQ(card.Read("b.bin"), "new b");
    EXPECT_EQ(card.Read("Rep/a.dat"), kept);
    EXPECT_EQ(card.Read("ver.dat"), VerDat({b, a}, {Md5Of("new b"), Md5Of(kept)}));

    server.ClearRequests();
    ScriptedJobWindow second;
    UpdateWorker(NewJob(second));
    EXPECT_EQ(GetRequests(), std::vector<std::string>{"-1"});
    EXPECT_EQ(second.messages(), (std::vector<Box>{{Text(msg::kUpToDate), MB_ICONINFORMATION}}));
}

TEST_F(UpdateDownloadTest, SameBaseNameInTwoFoldersUsesTheFirstPreviousRecord) {
    card.Write("A/same.txt", "aaaa");
    card.Write("B/same.txt", "bbbb");
    // Recorded under the bare name, with A's digest: it decides for both entries.
    ListEntry recorded{"same.txt", "", 1, "r", 4, Md5Of("aaaa")};
    card.Write("ver.dat", VerDat({recorded, {"B\\same.txt", "", 1, "r", 4, Md5Of("bbbb")}},
                                 {Md5Of("aaaa"), Md5Of("bbbb")}));
    ServeList({{"A\\same.txt", "aaaa", 1, "r"}, {"B\\same.txt", "BBBB", 1, "r"}});
    Run();
    EXPECT_EQ(GetRequests(), (std::vector<std::string>{"1", "-1"}));
    EXPECT_EQ(card.Read("B/same.txt"), "BBBB");
}

TEST_F(UpdateDownloadTest, FetchedStylesheetIsDeployedByItsExactBaseName) {
    struct Case {
        std::string path;
        bool deployed;
    };
    const Case cases[] = {{"Reports\\sub\\table.css", true}, {"Reports\\Table.css", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempCard fresh;
        fresh.Write("Reports/table.css", "master");
        ServeList({{c.path, "fetched"}});
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        EXPECT_EQ(fresh.Read("AppData/DIZ/Reports/table.css"), c.deployed ? "master" : "");
        EXPECT_EQ(fresh.Exists("AppData"), c.deployed);
    }
}

TEST_F(UpdateDownloadTest, StylesheetFetchedBeforeAFailureIsStillDeployed) {
    card.Write("Reports/table.css", "old master");
    ServeList({{"Reports\\table.css", "new master"}, {"x", "x"}});
    server.On("POST", "/script/get.php",
              [](const RecordedRequest& request, httplib::Response& res) {
                  res.set_content(request.Param("f") == "0" ? "BFnew master" : "no", "x/y");
              });
    Run();
    EXPECT_EQ(card.Read("AppData/DIZ/Reports/table.css"), "new master");
    EXPECT_EQ(window.messages().back(), Box(Text(msg::kUpdateFailed), MB_ICONWARNING));
}

// The per-file progress: at most one post per whole percent, rising to 100; a listed size of 0
// posts no percent at all.
TEST_F(UpdateDownloadTest, FileProgressPostsRisingPercents) {
    const uint64_t length = 3 << 20;
    for (int64_t listed : {static_cast<int64_t>(length), int64_t{0}}) {
        SCOPED_TRACE(listed);
        ServeList({{"big.bin", "", 0, "r", listed, std::string(16, 'x')}});
        server.ServeStream("POST", "/script/get.php", length,
                           [](uint64_t offset, char* out, size_t n) {
                               for (size_t i = 0; i < n; ++i) {
                                   out[i] = offset + i == 0 ? 'B' : offset + i == 1 ? 'F' : 'z';
                               }
                           });
        ScriptedJobWindow w;
        UpdateWorker(NewJob(w));
        std::vector<uint32_t> percents;
        for (const auto& snapshot : w.snapshots()) {
            if (snapshot.message == WM_JOB_FILE_PROGRESS && snapshot.currentSize != 0) {
                percents.push_back(snapshot.currentPercent);
                EXPECT_EQ(snapshot.currentFile, u"big.bin");
            }
        }
        if (listed == 0) {
            EXPECT_TRUE(percents.empty());
        } else {
            ASSERT_FALSE(percents.empty());
            EXPECT_LE(percents.size(), 100u);
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
            EXPECT_GE(percents.front(), 1u);
            EXPECT_EQ(percents.back(), 100u);
        }
        EXPECT_EQ(card.Read("big.bin").size(), length - 2);
        EXPECT_EQ(w.snapshots().back().message, WM_JOB_FILE_PROGRESS);
        EXPECT_EQ(w.snapshots().back().currentSize, 0u);
    }
}

}  // namespace
}  // namespace kivra::test
