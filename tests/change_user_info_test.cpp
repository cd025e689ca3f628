/*
 * Drives RunChangeUserInfo end to end against a local TestHttpServer whose address is put in
 * UPDATE_SERVER_URL. TestHost supplies the dialog's values and collects the status text. It also
 * hands out a ScriptedJobWindow whose queued answers act as the user at the policy agreement, the
 * message boxes and the registration form, and which records every box shown. Each test queues
 * answers and server replies first, then runs the flow. It then compares the posted body, the
 * status lines, the boxes shown and the returned flag. The flow checks the credentials, shows the
 * policy, posts to /script/update.php and branches on the reply's leading bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "net/HttpClient.h"
#include "registration/ChangeUserInfo.h"
#include "registration/RegistrationSubmission.h"
#include "support/ScriptedJobWindow.h"
#include "support/TestHttpServer.h"

using namespace kivra;
using kivra::test::TestHttpServer;
using Kind = ScriptedJobWindow::Event::Kind;

namespace {

// Starts with a serial and password filled in and notify off. It also holds one earlier status
// line, so tests can see that a run appends to the status rather than replacing it.
struct TestHost : ChangeUserInfoHost {
    Values values{u"123456789", u"demo-pass", false};
    std::u16string status = u"earlier line\r\n";
    ScriptedJobWindow window;

    Values ReadDialogValues() override { return values; }
    void AppendStatusText(std::u16string_view text) override { status += text; }
    JobWindow& Window() override { return window; }
};

using Box = std::pair<std::u16string, unsigned>;

// Pairs the catalog text with the box type, in the form ScriptedJobWindow reports messages. The
// text comes from the currently selected language, so this must be called after SelectLanguage.
Box Message(int id, unsigned type) {
    return {MessageCatalog::GetText(id), type};
}

class ChangeUserInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        // Points the code under test at this test's server; SetUp runs before every test, so the
        // address is always the current server's.
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
        // Clearing these variables keeps requests to the local server from being routed through a
        // proxy set in the surrounding environment.
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        // Expected box texts are built and compared in English.
        MessageCatalog::SelectLanguage(1033);
    }
    TestHttpServer server;
    TestHost host;
};

}  // namespace

TEST_F(ChangeUserInfoTest, SendsTheUpdateCheckWithoutBatchAndWithEscapedCredentials) {
    server.Reply("POST", "/script/update.php", "I0");
    // One agreement answer is queued for each of the two runs below.
    host.window.QueueAgreementAnswer(IDOK);
    host.window.QueueAgreementAnswer(IDOK);
    host.values = {u"12&3", u"p=w+%", false};
    EXPECT_FALSE(RunChangeUserInfo(host));
    ASSERT_EQ(server.Count("/script/update.php"), 1u);
    // Serial and password are percent-encoded in the form body: & becomes %26, = %3D, + %2B and %
    // %25. Param decodes the field back to the original password.
    EXPECT_EQ(server.Last("/script/update.php")->body,
              "serial=12%263&pwd=p%3Dw%2B%25&clientversion=310");
    EXPECT_EQ(server.Last("/script/update.php")->Param("pwd"), "p=w+%");

    // With notify ticked, notify=1 is sent between pwd and clientversion.
    host.values = {u"123456789", u"demo-pass", true};
    EXPECT_FALSE(RunChangeUserInfo(host));
    EXPECT_EQ(server.Last("/script/update.php")->body,
              "serial=123456789&pwd=demo-pass&notify=1&clientversion=310");

    // Each run shows the policy, adds one status line and tells why it ended.
    EXPECT_EQ(host.window.events(Kind::Agreement).size(), 2u);
    // Each run appends the connecting line exactly once, keeping the earlier line in front.
    EXPECT_EQ(host.status,
              u"earlier line\r\nConnecting to server.. \r\nConnecting to server.. \r\n");
    // The reply "I0" ends each run with kIncorrectCredentials.
    EXPECT_EQ(host.window.messages(),
              (std::vector<Box>{Message(msg::kIncorrectCredentials, MB_OK),
                                Message(msg::kIncorrectCredentials, MB_OK)}));
}

TEST_F(ChangeUserInfoTest, MissingCredentialsOrRefusedPolicySendNothing) {
    // An empty serial or an empty password stops the run before the policy is shown: no agreement
    // event and no status line, only kNeedCredentials.
    for (auto values : {ChangeUserInfoHost::Values{u"", u"pw", true},
                        ChangeUserInfoHost::Values{u"123", u"", false}}) {
        TestHost h;
        h.values = values;
        h.window.QueueAgreementAnswer(IDOK);
        EXPECT_FALSE(RunChangeUserInfo(h));
        EXPECT_EQ(h.window.messages(), std::vector<Box>{Message(msg::kNeedCredentials, MB_OK)});
        EXPECT_TRUE(h.window.events(Kind::Agreement).empty());
        EXPECT_EQ(h.status, u"earlier line\r\n");
    }

    // IDCANCEL refuses the policy: the run ends with a warning box, adds no status line, and sends
    // no request.
    host.window.QueueAgreementAnswer(IDCANCEL);  // Deny, Escape or the close box
    EXPECT_FALSE(RunChangeUserInfo(host));
    EXPECT_EQ(host.window.messages(),
              std::vector<Box>{Message(msg::kPolicyRefused, MB_ICONWARNING)});
    EXPECT_EQ(host.status, u"earlier line\r\n");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChangeUserInfoTest, EachReplyEndsWithItsMessage) {
    // Replies are judged by their leading bytes. "Client Update: " with an http URL means the
    // client must update. An https URL, a cut-off prefix, or a reply shorter than two bytes is an
    // invalid response shown with MB_OK. "I" with any second byte means incorrect credentials. The
    // first letters X and lowercase u give an invalid response with a warning icon.
    const struct {
        std::string reply;
        int id;
        unsigned type;
    } cases[] = {
        {"Client Update: http://srv/UPDATE", msg::kClientUpdateNeeded,
         MB_OK},  // nothing is downloaded here
        {"Client Update: https://srv/UPDATE", msg::kInvalidResponse, MB_OK},
        {"Client", msg::kInvalidResponse, MB_OK},
        {"I", msg::kInvalidResponse, MB_OK},  // one byte is too short, whatever it says
        {"", msg::kInvalidResponse, MB_OK},
        {"Ix", msg::kIncorrectCredentials, MB_OK},
        {"X1", msg::kInvalidResponse, MB_ICONWARNING},
        {"u1", msg::kInvalidResponse, MB_ICONWARNING},
    };
    for (const auto& c : cases) {
        TestHost h;
        h.window.QueueAgreementAnswer(IDOK);
        server.Reply("POST", "/script/update.php", c.reply);
        EXPECT_FALSE(RunChangeUserInfo(h));
        EXPECT_EQ(h.window.messages(), std::vector<Box>{Message(c.id, c.type)})
            << "reply \"" << c.reply << "\"";
        // None of these replies opens the registration form.
        EXPECT_TRUE(h.window.events(Kind::Registration).empty()) << c.reply;
    }
    // One request per case and no other request, so even the update-needed reply downloads
    // nothing.
    EXPECT_EQ(server.Count("/script/update.php"), std::size(cases));
    EXPECT_EQ(server.requests().size(), std::size(cases)) << "no download, no other request";
}

TEST_F(ChangeUserInfoTest, RegistrationOutcomes) {
    // Each case holds the answers to the message boxes and the form's answer and result (a
    // formAnswer of 0 means the form must stay closed). It also holds the boxes expected in order
    // and RunChangeUserInfo's return value.
    const struct {
        const char* what;
        std::string reply;
        std::vector<int> answers;  // to the message boxes, in order
        int formAnswer;            // 0: the form must not open
        int32_t formResult;
        std::vector<Box> boxes;
        bool accepted;
    } cases[] = {
        {"U accepted", "U0", {}, IDOK, 0, {Message(msg::kCheckEmail, MB_ICONINFORMATION)}, true},
        {"U refused",
         "U0",
         {},
         IDOK,
         -3,
         {Message(msg::kRegistrationFailed, MB_ICONWARNING)},
         false},
        {"U cancelled",
         "U0",
         {},
         IDCANCEL,
         0,
         {Message(msg::kRegistrationRequired, MB_ICONERROR)},
         false},
        {"P answered No",
         "P0",
         {IDNO},
         0,
         0,
         {Message(msg::kConfirmationPending, MB_YESNO | MB_ICONQUESTION)},
         false},
        {"P answered Yes",
         "P0",
         {IDYES},
         IDOK,
         0,
         {Message(msg::kConfirmationPending, MB_YESNO | MB_ICONQUESTION),
          Message(msg::kCheckEmail, MB_ICONINFORMATION)},
         true},
        {"L opens the form",
         "L" + std::string(291, '\x01'),
         {},
         IDOK,
         -1,
         {Message(msg::kRegistrationFailed, MB_ICONWARNING)},
         false},
    };
    // U opens the form directly. The run returns true only when the form is confirmed with IDOK
    // and its result is 0, which shows kCheckEmail. A non-zero result gives kRegistrationFailed,
    // and cancelling gives kRegistrationRequired. P first asks a yes/no question: No ends the run
    // without the form, and Yes goes on like U. L with a payload also opens the form.
    for (const auto& c : cases) {
        TestHost h;
        h.window.QueueAgreementAnswer(IDOK);
        for (int answer : c.answers) {
            h.window.QueueMessageAnswer(answer);
        }
        if (c.formAnswer != 0) {
            // The form's answer is queued only when the form must open; the event count below
            // checks whether it did.
            h.window.QueueRegistrationAnswer(c.formAnswer, c.formResult);
        }
        server.Reply("POST", "/script/update.php", c.reply);
        EXPECT_EQ(RunChangeUserInfo(h), c.accepted) << c.what;
        EXPECT_EQ(h.window.messages(), c.boxes) << c.what;
        EXPECT_EQ(h.window.events(Kind::Registration).size(), c.formAnswer != 0 ? 1u : 0u)
            << c.what;
    }
}

// The form submits on the client that carried the update check, so the server's session
// cookie identifies the owner.
TEST_F(ChangeUserInfoTest, FormSubmitsOnTheCheckingClient) {
    // A handler is used instead of a fixed Reply so the update check can set a session cookie.
    server.On("POST", "/script/update.php", [](const auto&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=owner7; Path=/");
        res.set_content("U0", "text/plain");
    });
    server.Reply("POST", "/script/register.php", " Done");
    host.window.QueueAgreementAnswer(IDOK);
    // The callback receives the HttpClient that made the update check and submits through it. The
    // Cookie header checked below shows that this client kept the cookie from the earlier reply.
    host.window.QueueRegistration([](HttpClient& client, int32_t& result) {
        RegistrationValues v{u"Ann", u"Co", u"Dist", u"", u"a1", u"a2", u"1", u"2", u"e@x"};
        result = SubmitRegistration(client, v, 1033);
        return IDOK;
    });
    EXPECT_TRUE(RunChangeUserInfo(host));
    EXPECT_EQ(host.window.messages(),
              std::vector<Box>{Message(msg::kCheckEmail, MB_ICONINFORMATION)});
    auto registration = server.Last("/script/register.php");
    ASSERT_TRUE(registration.has_value());
    EXPECT_NE(registration->Header("Cookie").find("sid=owner7"), std::string::npos);
}

TEST(ChangeUserInfo, ServerDownIsCannotConnect) {
    // Starting a server in an inner scope and letting it shut down leaves a local address with
    // nothing listening on it.
    std::string url;
    {
        TestHttpServer gone;
        url = gone.BaseUrl();
    }
    setenv("UPDATE_SERVER_URL", url.c_str(), 1);
    MessageCatalog::SelectLanguage(1033);
    TestHost host;
    host.window.QueueAgreementAnswer(IDOK);
    // Once the agreement is accepted, a failed connection ends the run with kCannotConnect.
    EXPECT_FALSE(RunChangeUserInfo(host));
    EXPECT_EQ(host.window.messages(), std::vector<Box>{Message(msg::kCannotConnect, MB_OK)});
}
