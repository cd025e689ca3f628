// The update check: what goes to script/update.php, and what each reply makes the job do.
#include <sys/stat.h>

#include "catalog/MessageIds.h"
#include "update/ClientUpdateDownload.h"
#include "update_fixture.h"

namespace kivra::test {
namespace {

using Kind = ScriptedJobWindow::Event::Kind;

// An empty subclass that only gives these tests their own suite name on UpdateJobTest.
class UpdateCheckTest : public UpdateJobTest {};

// Flags appear between pwd and clientversion only when set, notify before batch. Only '&', '=',
// '+' and '%' are escaped, while a space and the UTF-8 bytes of a non-ASCII letter go raw. Param
// shows the server library decodes each value back to what was typed.
TEST_F(UpdateCheckTest, RequestBodyCarriesFlagsInOrderAndEscapesValues) {
    struct Case {
        int notify;
        int batch;
        std::u16string password;
        std::string body;
        std::string decodedPassword;
    };
    const Case cases[] = {
        {0, 0, u"demo-pass", "serial=123456789&pwd=demo-pass&clientversion=310", "demo-pass"},
        {1, 0, u"demo-pass", "serial=123456789&pwd=demo-pass&notify=1&clientversion=310",
         "demo-pass"},
        {1, 1, u"p w", "serial=123456789&pwd=p w&notify=1&batch=1&clientversion=310", "p w"},
        {0, 0, u"a&b", "serial=123456789&pwd=a%26b&clientversion=310", "a&b"},
        {0, 0, u"x=1+2%", "serial=123456789&pwd=x%3D1%2B2%25&clientversion=310", "x=1+2%"},
        {0, 0, u"pä", "serial=123456789&pwd=p\xC3\xA4&clientversion=310", "p\xC3\xA4"},
    };
    // One reply serves every case; clearing first means a case that sent nothing fails the ASSERT
    // instead of finding an earlier case's request.
    server.Reply("POST", "/script/update.php", "Ix");
    for (const Case& c : cases) {
        server.ClearRequests();
        Run(c.batch, c.notify, u"123456789", c.password);
        const auto request = server.Last("/script/update.php");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->body, c.body);
        EXPECT_EQ(request->Param("pwd"), c.decodedPassword);
        EXPECT_EQ(request->Param("serial"), "123456789");
        EXPECT_EQ(request->Header("User-Agent"), "vrk-updater/1.0");
    }
}

// Every reply that ends the job at once: its one message box, nothing else sent, and
// WM_JOB_FINISHED as the last post.
TEST_F(UpdateCheckTest, RepliesThatEndTheJobShowTheirMessage) {
    // The one-entry reply is 288 bytes; the "longer than any list" case extends it by 65534 × 284
    // + 1 bytes, a total of 4 + 65535 × 284 + 1.
    std::string eightyEight = ListReply({{"a.txt", "abc"}});
    eightyEight[3] = 2;  // 288 bytes that announce two entries
    struct Case {
        std::string name;
        std::string reply;
        Box box;
    };
    // Malformed lists split two ways. No entries or under 30 bytes (4 + 25 = 29 here) gives the
    // plain invalid-response text, while a count and records that disagree, or bytes left after
    // the records, add " (#2)". Short, credential and client-URL replies use MB_OK; unknown codes
    // and lists use MB_ICONWARNING.
    const std::vector<Case> cases = {
        {"empty", "", {Text(msg::kInvalidResponse), MB_OK}},
        {"one byte I", "I", {Text(msg::kInvalidResponse), MB_OK}},
        {"one byte L", "L", {Text(msg::kInvalidResponse), MB_OK}},
        {"incorrect", "I: no such serial", {Text(msg::kIncorrectCredentials), MB_OK}},
        {"unknown code", "Xyz", {Text(msg::kInvalidResponse), MB_ICONWARNING}},
        {"https client",
         "Client Update: https://example.invalid/x",
         {Text(msg::kInvalidResponse), MB_OK}},
        {"C without prefix",
         "Client update: http://example.invalid/x",
         {Text(msg::kInvalidResponse), MB_OK}},
        {"empty list", std::string("Lx\0\0", 4), {Text(msg::kInvalidResponse), MB_ICONWARNING}},
        {"list under 30 bytes",
         std::string("Lx\0\1", 4) + std::string(25, 'a'),
         {Text(msg::kInvalidResponse), MB_ICONWARNING}},
        {"count says 2", eightyEight, {Text(msg::kInvalidResponse) + u" (#2)", MB_ICONWARNING}},
        {"bytes after the records",
         ListReply({{"a.txt", "abc"}}) + "x",
         {Text(msg::kInvalidResponse) + u" (#2)", MB_ICONWARNING}},
        {"pending answered no",
         "P: pending",
         {Text(msg::kConfirmationPending), MB_YESNO | MB_ICONQUESTION}},
        {"registration refused", "U: register", {Text(msg::kPolicyRefused), MB_ICONWARNING}},
        // One byte past the longest list there can be: not read into memory, not a list.
        {"longer than any list",
         ListReply({{"a.txt", "abc"}}) + std::string(65534 * 284 + 1, 'x'),
         {Text(msg::kInvalidResponse), MB_ICONWARNING}},
    };
    // Each case gets a fresh window and a cleared log so the messages and posts are that case's
    // only; re-scripting the same path replaces the previous reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedJobWindow fresh;
        server.ClearRequests();
        server.Reply("POST", "/script/update.php", c.reply);
        auto* job = NewJob(fresh);
        // UpdateWorker returns 0 for each of these replies, so the outcome shows only in the
        // message box and the posts.
        EXPECT_EQ(UpdateWorker(job), 0);
        EXPECT_EQ(fresh.messages(), std::vector<Box>{c.box});
        // Only update.php was requested: no file list was fetched and no client download began.
        EXPECT_EQ(Paths(), std::vector<std::string>{"/script/update.php"});
        ASSERT_FALSE(fresh.posts().empty());
        EXPECT_EQ(fresh.posts().back(), Post(WM_JOB_FINISHED, 0));
        // Even the client-update replies rejected here leave no new client file on the card.
        EXPECT_FALSE(card.Exists(kNewClientFileName));
    }
}

TEST_F(UpdateCheckTest, UnreachableServerSaysCannotConnect) {
    // A port that was just free: nothing listens there.
    std::string closed;
    {
        // The server closes at the end of this block, leaving its URL with nothing listening.
        TestHttpServer gone;
        closed = gone.BaseUrl();
    }
    setenv("UPDATE_SERVER_URL", closed.c_str(), 1);
    Run();
    // One message only: the failed connection ends the job before any reply could be read.
    EXPECT_EQ(window.messages(), std::vector<Box>({{Text(msg::kCannotConnect), MB_OK}}));
}

// An empty serial or an empty password stops the job before any request in both modes. Batch mode
// adds WM_JOB_EXIT 0 after WM_JOB_FINISHED.
TEST_F(UpdateCheckTest, EmptyCredentialsSendNothing) {
    for (int batch : {0, 1}) {
        for (auto [serial, password] : {std::pair{u"", u"pw"}, std::pair{u"123", u""}}) {
            ScriptedJobWindow fresh;
            auto* job = NewJob(fresh, serial, password, batch);
            UpdateWorker(job);
            EXPECT_EQ(fresh.messages(), std::vector<Box>({{Text(msg::kNeedCredentials), MB_OK}}));
            std::vector<Post> expected = {{WM_JOB_FINISHED, 0}};
            if (batch) {
                expected.push_back({WM_JOB_EXIT, 0});
            }
            EXPECT_EQ(fresh.posts(), expected);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheckTest, StatusShowsConnectingAtTheStartOfEveryJob) {
    server.Reply("POST", "/script/update.php", "Ix");
    // Status left over from an earlier job is replaced, so the first snapshot already shows
    // Connecting with zero files done.
    StatusLog.Replace(u"left over from an earlier job");
    Run();
    ASSERT_FALSE(window.snapshots().empty());
    EXPECT_EQ(window.snapshots().front().status, Text(msg::kConnecting));
    EXPECT_EQ(window.snapshots().front().filesDone, 0);
}

// The registration branch: agreement, then the form on the job's own client, which still
// carries the cookie the update reply set.
TEST_F(UpdateCheckTest, RegistrationBranchOutcomes) {
    // The update reply sets a cookie and asks for registration. The scripted form posts through
    // the client the job hands it, so a Cookie header on register.php shows the job's own client
    // was used.
    server.On("POST", "/script/update.php", [](const RecordedRequest&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("U: please register", "text/plain");
    });
    server.Reply("POST", "/script/register.php", " Done");
    struct Case {
        int form;
        int32_t result;
        Box box;
    };
    // Cancel gives RegistrationRequired, OK with slot -1 gives RegistrationFailed, and OK with
    // slot 0 gives CheckEmail. The form posts in every case, so each has a registration request to
    // inspect.
    const Case cases[] = {
        {IDCANCEL, 0, {Text(msg::kRegistrationRequired), MB_ICONERROR}},
        {IDOK, -1, {Text(msg::kRegistrationFailed), MB_ICONWARNING}},
        {IDOK, 0, {Text(msg::kCheckEmail), MB_ICONINFORMATION}},
    };
    for (const Case& c : cases) {
        ScriptedJobWindow fresh;
        server.ClearRequests();
        fresh.QueueAgreementAnswer(IDOK);
        fresh.QueueRegistration([&](HttpClient& client, int32_t& slot) {
            // The slot reaches the form at 0, so a form that leaves it alone reports success.
            EXPECT_EQ(slot, 0);
            client.ClearFields();
            client.AddField(u"name=Owner");
            // Fields and URL are replaced on the job's client while its cookie store stays, which
            // is what puts the session cookie on this post.
            client.SetUrl(Utf8ToUtf16(server.Url("script/register.php")));
            EXPECT_EQ(client.Perform(), 0);
            if (c.form == IDOK) {
                slot = c.result;
            }
            return c.form;
        });
        auto* job = NewJob(fresh);
        UpdateWorker(job);
        EXPECT_EQ(fresh.messages(), std::vector<Box>{c.box});
        const auto registration = server.Last("/script/register.php");
        ASSERT_TRUE(registration);
        EXPECT_NE(registration->Header("Cookie").find("session=abc"), std::string::npos);
        EXPECT_EQ(registration->body, "name=Owner");
        // None of the registration outcomes goes on to fetch files.
        EXPECT_EQ(server.Count("/script/get.php"), 0u);
    }
}

// Answering Yes to the pending question leads through the agreement and a successful registration
// to the CheckEmail message.
TEST_F(UpdateCheckTest, PendingAnsweredYesGoesOnToRegistration) {
    server.Reply("POST", "/script/update.php", "P: pending");
    window.QueueMessageAnswer(IDYES);
    window.QueueAgreementAnswer(IDOK);
    window.QueueRegistrationAnswer(IDOK, 0);
    Run();
    EXPECT_EQ(window.messages(),
              (std::vector<Box>{{Text(msg::kConfirmationPending), MB_YESNO | MB_ICONQUESTION},
                                {Text(msg::kCheckEmail), MB_ICONINFORMATION}}));
    EXPECT_EQ(window.events(Kind::Agreement).size(), 1u);
    EXPECT_EQ(window.events(Kind::Registration).size(), 1u);
}

TEST_F(UpdateCheckTest, ClientUpdateIsFetchedWrittenAndHandedOver) {
    const std::string program = std::string(
                                    "\x7F"
                                    "ELF",
                                    4) +
                                std::string(5000, 'x');
    // The client URL points at this same server, so the GET reply below serves the download.
    server.Reply("POST", "/script/update.php", "Client Update: " + server.Url("client/UPDATE"));
    server.Reply("GET", "/client/UPDATE", program, 200, "application/octet-stream");
    for (int batch : {0, 1}) {
        ScriptedJobWindow fresh;
        auto* job = NewJob(fresh, u"123456789", u"demo-pass", batch);
        job->outcome = &outcome;
        // The job reports its outcome through this pointer into the fixture's variable.
        UpdateWorker(job);
        EXPECT_EQ(card.Read(kNewClientFileName), program);
        EXPECT_TRUE(fresh.messages().empty());
        EXPECT_EQ(fresh.lastStatus(), Text(msg::kDownloadingClient));
        std::vector<Post> posts;
        // Status posts are dropped so the check covers only the handover and finish posts.
        // WM_JOB_EXIT 1 must come before WM_JOB_FINISHED, and batch mode adds WM_JOB_EXIT 0 after
        // them.
        for (const Post& post : fresh.posts()) {
            if (post.first != WM_JOB_STATUS) {
                posts.push_back(post);
            }
        }
        std::vector<Post> expected = {{WM_JOB_EXIT, 1}, {WM_JOB_FINISHED, 0}};
        if (batch) {
            expected.push_back({WM_JOB_EXIT, 0});
        }
        EXPECT_EQ(posts, expected);
        EXPECT_EQ(outcome, UpdateOutcome::ClientDownloaded);
    }
    const auto get = server.Last("/client/UPDATE");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->method, "GET");
    // A client update does not go on to fetch files.
    EXPECT_EQ(server.Count("/script/get.php"), 0u);
}

TEST_F(UpdateCheckTest, ClientUpdateFailuresDoNotHandOver) {
    std::string closed;
    {
        TestHttpServer gone;
        closed = gone.Url("client/UPDATE");
    }
    struct Case {
        std::string name;
        std::string url;
        bool blockFile;
        Box box;
    };
    const Case cases[] = {
        {"download fails", closed, false, {Text(msg::kErrorDownloadingData), MB_OK}},
        {"file cannot be written",
         server.Url("client/UPDATE"),
         true,
         {Text(msg::kCannotCreateFile, {0}), MB_OK}},
    };
    server.Reply("GET", "/client/UPDATE", "new program");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCard fresh;
        if (c.blockFile) {
            // A folder with a file inside, named like the new client file, makes creating that
            // file fail.
            fresh.Write(std::string(kNewClientFileName) + "/keep", "a folder is in the way");
        }
        ScriptedJobWindow w;
        server.Reply("POST", "/script/update.php", "Client Update: " + c.url);
        UpdateWorker(NewJob(w));
        EXPECT_EQ(w.messages(), std::vector<Box>{c.box});
        for (const Post& post : w.posts()) {
            // Neither a failed download nor a failed write posts the WM_JOB_EXIT 1 handover.
            EXPECT_NE(post, Post(WM_JOB_EXIT, 1));
        }
        // The name exists only as the blocking folder, whose content is left as it was; after a
        // failed download nothing is created.
        EXPECT_EQ(fresh.Exists(kNewClientFileName), c.blockFile);
        EXPECT_EQ(fresh.Read(std::string(kNewClientFileName) + "/keep"),
                  c.blockFile ? "a folder is in the way" : "");
    }
}

}  // namespace
}  // namespace kivra::test
