// The console front end as a terminal user or a provisioning script sees it: the UPDATE program
// run as a child process against a test server, its standard output, standard error, input and
// exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "platform/CodeSignature.h"
#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"
#include "ui/console/ConsoleBackend.h"
#include "ui/console/StatusWriter.h"
#include "update_fixture.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;

// FormatMessageBox turns the box type into a lower-case prefix, and the icon decides it: MB_YESNO
// with MB_ICONQUESTION gives "question:", and plain MB_OK gives "message:". Each line after the
// first is indented by two spaces, whether it ended in LF or CR LF. So "one\ntwo\r\nthree" becomes
// three output lines.
TEST(ConsoleTextTest, MessageBoxKindsAndContinuationLines) {
    struct Case {
        std::u16string text;
        unsigned type;
        std::string expected;
    };
    const Case cases[] = {
        {u"Need User ID and Password", MB_OK, "message: Need User ID and Password\n"},
        {u"Update complete", MB_ICONINFORMATION, "information: Update complete\n"},
        {u"Update failed", MB_ICONWARNING, "warning: Update failed\n"},
        {u"Cannot create file (3)", MB_ICONERROR, "error: Cannot create file (3)\n"},
        {u"Again?", MB_YESNO | MB_ICONQUESTION, "question: Again?\n"},
        {u"one\ntwo\r\nthree", MB_OK, "message: one\n  two\n  three\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console::FormatMessageBox(c.text, c.type), c.expected);
    }
    // IsYes ignores case and surrounding spaces, as " Yes " shows, and accepts only "y" or "yes".
    for (const char* yes : {"y", "Y", "yes", "YES", " Yes "}) {
        EXPECT_TRUE(console::IsYes(yes)) << yes;
    }
    // An empty answer is a no, and so are near misses such as "yess" or another language's yes.
    for (const char* no : {"", "n", "no", "yess", "ja"}) {
        EXPECT_FALSE(console::IsYes(no)) << no;
    }
}

// Update takes the whole status text so far and returns only the part not yet written, with CR LF
// turned into LF. The first call writes all of "Connecting to server.. " plus LF. The same text
// again returns "", and a longer text returns only its new tail.
TEST(ConsoleTextTest, StatusWriterWritesOnlyWhatIsNewWithLineFeeds) {
    console::StatusWriter writer;
    EXPECT_EQ(writer.Update(u"Connecting to server.. \r\n"), "Connecting to server.. \n");
    EXPECT_EQ(writer.Update(u"Connecting to server.. \r\n"), "");
    EXPECT_EQ(writer.Update(u"Connecting to server.. \r\nDownloading file: a\\b - 3 bytes:"),
              "Downloading file: a\\b - 3 bytes:");
    // A CR LF split over two appends still becomes one LF.
    EXPECT_EQ(writer.Update(u"Connecting to server.. \r\nDownloading file: a\\b - 3 bytes: OK\r"),
              " OK");
    // The CR held back from the previous call is now followed by LF, so the pair becomes the
    // single "\n".
    EXPECT_EQ(writer.Update(u"Connecting to server.. \r\nDownloading file: a\\b - 3 bytes: OK\r\n"),
              "\n");
    // Replaced: written whole.
    EXPECT_EQ(writer.Update(u"Downloading client udate... \r\n"), "Downloading client udate... \n");

    // Known appends are written as they come, with the same CR LF rule, and a later whole text
    // is still compared with everything written.
    console::StatusWriter appends;
    // A trailing CR is held back, because the next piece may begin with its LF.
    EXPECT_EQ(appends.Append(u"Connecting to server.. \r"), "Connecting to server.. ");
    // The held CR and this piece's LF make one "\n"; the new trailing CR is held again.
    EXPECT_EQ(appends.Append(u"\nOK\r"), "\nOK");
    // The held CR is followed by "x", not LF, so it is a lone CR and is written as the text \x0d
    // before the x.
    EXPECT_EQ(appends.Append(u"x"), "\\x0dx");  // a lone CR is shown escaped
    // All of "Connecting to server.. \r\nOK\rx" was already written through Append, so only the
    // closing CR LF is new.
    EXPECT_EQ(appends.Update(u"Connecting to server.. \r\nOK\rx\r\n"), "\n");
}

// Each test gets its own test HTTP server and temporary card folder, and the UPDATE binary runs as
// a child process against them.
class ConsoleFrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        // These credentials come back as the serial and pwd parameters of the update request.
        card.Write("pass.ini", "serial=123456789\r\npass=secret\r\n");
    }

    // Runs the program in console mode, with the card root as its working folder and the test
    // server as UPDATE_SERVER_URL. LC_ALL and LC_MESSAGES get no value and LANG is C, so texts are
    // English unless a test overrides them.
    ProcessResult Run(std::vector<std::string> args, std::string input = {},
                      std::map<std::string, std::optional<std::string>> env = {}) {
        ProcessOptions options;
        options.input = std::move(input);
        options.directory = card.root().string();
        options.env = {{"UPDATE_SERVER_URL", server.BaseUrl()},
                       {"LC_ALL", std::nullopt},
                       {"LC_MESSAGES", std::nullopt},
                       {"LANG", "C"}};
        // Caller entries replace the defaults key by key; this is how a test sets LC_MESSAGES or
        // clears http_proxy.
        for (auto& [k, v] : env) {
            options.env[k] = v;
        }
        // --console goes first, ahead of the test's own arguments.
        args.insert(args.begin(), "--console");
        return test::RunProcess(KIVRA_UPDATE_BINARY, args, options);
    }

    test::TestHttpServer server;
    test::TempCard card;
};

// Bad arguments end with status 2 and one line on standard error naming the argument: --card
// without a folder, a missing folder, or an empty --manual= value. --help and --version exit 0 and
// print to standard output.
TEST_F(ConsoleFrontEndTest, UsageErrorsHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inOut;
        std::string inErr;
    };
    const Case cases[] = {
        {{"--card"}, 2, "", "--card"},
        {{"--card", "no-such-folder"}, 2, "", "no-such-folder"},
        {{"--manual="}, 2, "", "--manual="},
        {{"--help"}, 0, "Usage: UPDATE", ""},
        {{"--version"}, 0, "UPDATE 3.1.0\n", ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        // A usage error is exactly one line on standard error.
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        }
    }
    // None of these cases reached the update script.
    EXPECT_EQ(server.Count("/script/update.php"), 0u);
}

// Standard output carries only the status line and standard error carries only the failure box.
// The request takes its credentials from pass.ini and sends notify=1 by default.
TEST_F(ConsoleFrontEndTest, StatusGoesToStandardOutputAndTheFailureBoxToStandardError) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    // Unknown arguments and the capital B are ignored; the update runs at once.
    const ProcessResult r = Run({"--frobnicate", "/B", "notes.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Connecting to server.. \n");
    EXPECT_EQ(r.err, "message: Incorrect serial number or password\n");
    auto request = server.Last("/script/update.php");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Param("serial"), "123456789");
    EXPECT_EQ(request->Param("pwd"), "secret");
    EXPECT_EQ(request->Param("notify"), "1");
    // Without -b, batch is sent neither as a header nor as a parameter; Param gives "" when it is
    // absent.
    EXPECT_FALSE(request->HasHeader("batch"));
    EXPECT_EQ(request->Param("batch"), "");
}

// A broken proxy setting in the environment is outside input too: the run goes on without it.
TEST_F(ConsoleFrontEndTest, BrokenNoProxyEntryIsPassedOver) {
    // "[::1" has an unclosed bracket. http_proxy is cleared, and the single request to the update
    // script shows the run went on.
    server.Reply("POST", "/script/update.php", "Incorrect");
    const ProcessResult r = Run({"b"}, {}, {{"no_proxy", "[::1"}, {"http_proxy", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "message: Incorrect serial number or password\n");
    EXPECT_EQ(server.Count("/script/update.php"), 1u);
}

// Run is not used, because it would add --console. Without that option and with DISPLAY set, the
// program tries the display, prints one line naming it, and carries on in the terminal.
TEST_F(ConsoleFrontEndTest, ADisplayThatCannotBeOpenedFallsBackToTheTerminalAndSaysWhy) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    ProcessOptions options;
    options.directory = card.root().string();
    options.env = {{"UPDATE_SERVER_URL", server.BaseUrl()},
                   {"DISPLAY", ":9999"},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"LANG", "C"}};
    const ProcessResult r = test::RunProcess(KIVRA_UPDATE_BINARY, {}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "UPDATE: cannot open the display :9999; running in the terminal\n"
              "message: Incorrect serial number or password\n");
}

// -b sends batch=1 and --no-news drops notify; the failure box is still written in batch mode.
TEST_F(ConsoleFrontEndTest, BatchAndNoNewsShapeTheRequest) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    const ProcessResult r = Run({"-b", "--no-news"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("message: Incorrect"), std::string::npos) << "failures still show";
    auto request = server.Last("/script/update.php");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Param("batch"), "1");
    EXPECT_EQ(request->Param("notify"), "");
}

TEST_F(ConsoleFrontEndTest, JapaneseLocaleGivesJapaneseTexts) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    // The expected Japanese text is read from the catalogue under language 1041. The catalogue is
    // then set back to 1033, so later lookups in this test process are English.
    MessageCatalog::SelectLanguage(1041);
    const std::string expected = Utf16ToUtf8(MessageCatalog::GetText(msg::kIncorrectCredentials));
    MessageCatalog::SelectLanguage(1033);
    // LC_MESSAGES wins over LANG even with a codeset and a modifier in its value.
    const ProcessResult r = Run({}, {}, {{"LC_MESSAGES", "ja_JP.eucJP@mod"}, {"LANG", "en_US"}});
    EXPECT_EQ(r.err, "message: " + expected + "\n");
    // LC_ALL wins over both.
    const ProcessResult english = Run({}, {}, {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "ja_JP"}});
    EXPECT_EQ(english.err, "message: Incorrect serial number or password\n");
}

// Answering the Pending question with no ends the run with status 1. The question is the very
// first thing on standard error, no policy text follows, and nothing is posted to register.php.
TEST_F(ConsoleFrontEndTest, PendingConfirmationAnsweredNoEndsWithoutTheForm) {
    server.Reply("POST", "/script/update.php", "Pending");
    const ProcessResult r = Run({}, "no\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("question: A confirmation email was sent", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("Privacy policy"), std::string::npos);
    EXPECT_EQ(server.Count("/script/register.php"), 0u);
}

// Unregistered leads to the policy, which "accept" accepts, and then a nine-line form. The first
// form leaves company empty and is refused. The second leaves zip empty and is sent.
TEST_F(ConsoleFrontEndTest, RegistrationAsksAgainForAnEmptyFieldThenSendsTheCutValues) {
    server.Reply("POST", "/script/update.php", "Unregistered");
    server.Reply("POST", "/script/register.php", " Done");
    const std::string longName(40, 'x');
    const std::string input =
        "accept\n"
        // company empty: the form says so and reads nine lines again
        "Ann\n\nDist\n12345\nStreet 1\nTown\n555\n556\na@b.c\n" +
        longName + "\nCo\nDist\n\nStreet 1\nTown\n555\n556\na@b.c\n";
    const ProcessResult r = Run({}, input);
    // An update that turned into a registration still exits with status 1.
    EXPECT_EQ(r.status, 1) << "an update that turned into a registration";
    // The policy text is shown with its continuation lines indented by two spaces.
    EXPECT_NE(r.err.find("Privacy policy\n  "), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("\nmessage: Please fill all the fields\n"), std::string::npos);
    EXPECT_NE(r.err.find("\ninformation: Please check your email for confirmation message"),
              std::string::npos);
    ASSERT_EQ(server.Count("/script/register.php"), 1u);
    auto reg = server.Last("/script/register.php");
    // The 40-letter name is sent cut to 32 bytes, each written as hex "78" and followed by "00".
    std::string hexName;
    for (int i = 0; i < 32; ++i) {
        hexName += "78";
    }
    EXPECT_EQ(reg->Param("name"), hexName + "00");
    // Each field is sent as the hex of its bytes plus "00": "Co" becomes 43 6F 00, and the empty
    // zip becomes just "00".
    EXPECT_EQ(reg->Param("company"), "436F00");
    EXPECT_EQ(reg->Param("zip"), "00");
    // With LANG=C the registration is sent as English.
    EXPECT_EQ(reg->Param("lang"), "en");
    // No line the user must parse begins with a kind unless it is a box.
    std::istringstream lines(r.err);
    std::string line;
    int boxes = 0;
    while (std::getline(lines, line)) {
        for (const char* kind : {"message:", "information:", "warning:", "error:", "question:"}) {
            boxes += line.rfind(kind, 0) == 0;
        }
    }
    EXPECT_EQ(boxes, 2);
}

// With --change-user-info the policy comes first, and "a" accepts it. The form is then registered
// and the run exits 0, even though the update script sent a list reply.
TEST_F(ConsoleFrontEndTest, ChangeUserInfoRegistersOrEndsAtTheDeniedPolicy) {
    server.Reply("POST", "/script/update.php", "L0 whatever the list holds");
    server.Reply("POST", "/script/register.php", " Done");
    const std::string form = "Ann\nCo\nDist\n\nStreet 1\nTown\n555\n556\na@b.c\n";
    const ProcessResult accepted = Run({"--change-user-info", "b"}, "a\n" + form);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "Connecting to server.. \n");
    EXPECT_NE(accepted.err.find("\ninformation: Please check your email"), std::string::npos);
    auto check = server.Last("/script/update.php");
    ASSERT_TRUE(check);
    // The b argument has no effect with --change-user-info, so no batch parameter is sent.
    EXPECT_EQ(check->Param("batch"), "") << "b is ignored";
    EXPECT_EQ(server.Count("/script/register.php"), 1u);

    // Refusing the policy ends with a warning and status 1, before any connection. Standard output
    // stays empty, and the server's cumulative count of update requests stays at one, from the
    // first run.
    const ProcessResult denied = Run({"--change-user-info"}, "no thanks\n");
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.out, "");
    EXPECT_NE(denied.err.find("\nwarning: Could not complete user registration\n"),
              std::string::npos);
    EXPECT_EQ(server.Count("/script/update.php"), 1u);
}

// With no input at all, the end of input counts as refusing the policy, so nothing is registered.
TEST_F(ConsoleFrontEndTest, EndOfInputDeniesThePolicy) {
    server.Reply("POST", "/script/update.php", "Unregistered");
    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nwarning: Could not complete user registration\n"), std::string::npos)
        << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
    EXPECT_EQ(server.Count("/script/register.php"), 0u);
}

TEST_F(ConsoleFrontEndTest, ManualIsSavedWhereAskedAndItsPathPrinted) {
    server.Reply("POST", "/script/manual.php", "PDF AT: " + server.Url("docs/manual.pdf"));
    server.Reply("GET", "/docs/manual.pdf", "%PDF-1.4 demo", 200, "application/pdf");

    // The path is taken relative to the card root; its folder does not exist yet, so saving fails
    // with a message box.
    const ProcessResult noFolder = Run({"--manual=out/given.pdf"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "message: File cannot be saved\n");

    fs::create_directories(card.root() / "out");
    const ProcessResult saved = Run({"--manual=out/given.pdf", "b"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(card.Read("out/given.pdf"), "%PDF-1.4 demo");
    // Standard output ends with the saved path as it was given. The b argument does not turn the
    // manual download into an update.
    EXPECT_EQ(saved.out, "Connecting to server.. \nDownloading user manual...\nout/given.pdf\n");
    EXPECT_EQ(server.Count("/script/update.php"), 0u) << "b is ignored with --manual";

    // Bare --manual: an empty line takes the proposed name; the end of input cancels.
    const ProcessResult proposed = Run({"--manual"}, "\n");
    EXPECT_EQ(proposed.status, 0) << proposed.err;
    EXPECT_NE(proposed.err.find("[manual.pdf]"), std::string::npos);
    EXPECT_EQ(card.Read("manual.pdf"), "%PDF-1.4 demo");
    // With no input the prompt gets end of input, which cancels the save with status 1.
    const ProcessResult cancelled = Run({"--manual"});
    EXPECT_EQ(cancelled.status, 1);
}

// --card reads pass.ini from the given folder, here the other card's serial. Standard error is a
// pipe here, so no CR-drawn progress bar reaches it.
TEST_F(ConsoleFrontEndTest, CardOptionAndProgressOnlyOnATerminal) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    test::TempCard other;
    other.Write("pass.ini", "serial=987654321\r\npass=x\r\n");
    const ProcessResult r = Run({"--card", other.root().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(server.Last("/script/update.php")->Param("serial"), "987654321");
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// Started as new_UPDATE with /e, the program moves itself onto UPDATE, leaving neither new_UPDATE
// nor old_UPDATE. It then runs the update request. RunProcess is called directly because the
// program path is not the usual binary.
TEST_F(ConsoleFrontEndTest, EStartedAsTheNewClientRenamesItselfIntoPlaceThenUpdates) {
    server.Reply("POST", "/script/update.php", "Incorrect");
    card.Write("UPDATE", "old program");
    fs::copy_file(KIVRA_UPDATE_BINARY, card.root() / "new_UPDATE");
    ProcessOptions options;
    options.directory = card.root().string();
    options.env = {{"UPDATE_SERVER_URL", server.BaseUrl()}, {"LANG", "C"}};
    const ProcessResult r =
        test::RunProcess((card.root() / "new_UPDATE").string(), {"--console", "/e"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(card.Exists("new_UPDATE"));
    EXPECT_FALSE(card.Exists("old_UPDATE"));
    // The same size as the built binary shows that UPDATE is now the copy, not "old program".
    EXPECT_EQ(fs::file_size(card.root() / "UPDATE"), fs::file_size(KIVRA_UPDATE_BINARY));
    EXPECT_EQ(server.Count("/script/update.php"), 1u);
}

// The downloaded client is an unsigned shell script. It is refused with a warning, new_UPDATE is
// removed, and the script never runs, since its echo is absent from standard output.
TEST_F(ConsoleFrontEndTest, DownloadedClientThatFailsItsSignatureCheckIsRemoved) {
    server.Reply("POST", "/script/update.php", "Client Update: " + server.Url("client/UPDATE"));
    server.Reply("GET", "/client/UPDATE", "#!/bin/sh\necho unsigned\n");
    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 1);
    MessageCatalog::SelectLanguage(1033);
    EXPECT_NE(
        r.err.find("warning: " + Utf16ToUtf8(MessageCatalog::GetText(msg::kClientRefused)) + "\n"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(card.Exists("new_UPDATE"));
    EXPECT_EQ(r.out.find("unsigned"), std::string::npos);
}

// A verified new client takes over in the foreground: it gets "/e" and this run's options,
// runs on this terminal, and its exit status is ours. It is started from the descriptor that
// was verified ($0 of a script started that way is /dev/fd/N), not by its name again.
TEST_F(ConsoleFrontEndTest, VerifiedNewClientRunsInTheForegroundWithTheConsoleOptions) {
    // The keys folder sits beside the card, not on it.
    const fs::path keys = card.root().parent_path() / "keys";
    fs::create_directories(keys);
    const std::string key = (keys / "publisher.pem").string();
    std::string error;
    ASSERT_TRUE(GenerateSigningKey(key, error)) << error;
    // The running UPDATE is signed with the same key as the client it will download.
    fs::copy_file(KIVRA_UPDATE_BINARY, card.root() / "UPDATE");
    ASSERT_TRUE(SignFile((card.root() / "UPDATE").string(), key, error)) << error;
    {
        // The stream is scoped so the script is closed before SignFile reads it.
        std::ofstream client(keys / "client", std::ios::binary);
        client << "#!/bin/sh\n"
                  "{ echo \"$0\"; pwd; for a in \"$@\"; do echo \"$a\"; done; } > started\n"
                  "echo 'new client here'\n"
                  "exit 7\n";
    }
    ASSERT_TRUE(SignFile((keys / "client").string(), key, error)) << error;
    // The bytes are read back after signing, so the server hands out the signed file.
    std::ifstream signedClient(keys / "client", std::ios::binary);
    const std::string clientBytes((std::istreambuf_iterator<char>(signedClient)),
                                  std::istreambuf_iterator<char>());
    server.Reply("POST", "/script/update.php", "Client Update: " + server.Url("client/UPDATE"));
    server.Reply("GET", "/client/UPDATE", clientBytes, 200, "application/octet-stream");

    ProcessOptions options;
    options.directory = card.root().string();
    options.env = {{"UPDATE_SERVER_URL", server.BaseUrl()}, {"LANG", "C"}};
    const ProcessResult r = test::RunProcess((card.root() / "UPDATE").string(),
                                             {"--console", "b", "--no-news"}, options);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_TRUE(r.out.ends_with("new client here\n")) << r.out;
    // Canonical, because the child's pwd prints the resolved folder.
    const std::string root = fs::canonical(card.root()).string();
    const std::string started = card.Read("started");
    EXPECT_TRUE(started.starts_with("/dev/fd/")) << started;
    // After $0 come the working folder and the arguments: /e, the original options, and --card
    // with the canonical card root added.
    EXPECT_EQ(started.substr(started.find('\n') + 1),
              root + "\n/e\n--console\nb\n--no-news\n--card\n" + root + "\n");
}

// Every prompt comes from the catalogue: under a Japanese locale the question's prompt is the
// Japanese one.
TEST_F(ConsoleFrontEndTest, PromptsFollowTheLanguage) {
    // The yes/no prompt under LANG=ja_JP.UTF-8 is the catalogue's Japanese text, and the English
    // "Answer y" never appears.
    server.Reply("POST", "/script/update.php", "Pending");
    MessageCatalog::SelectLanguage(1041);
    const std::string japanese = Utf16ToUtf8(MessageCatalog::GetText(msg::kAnswerYesNo));
    MessageCatalog::SelectLanguage(1033);
    const ProcessResult r = Run({}, "n\n", {{"LANG", "ja_JP.UTF-8"}});
    EXPECT_NE(r.err.find(japanese), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Answer y"), std::string::npos) << r.err;
}

// A proposal that names no file is asked again instead of failing; a cancelled save still ends
// standard output's last line.
TEST_F(ConsoleFrontEndTest, ManualProposalThatIsNoFileNameIsAskedAgain) {
    // The URL ends in "/", so the proposed name "docs/" is no file name. Each empty answer asks
    // again; "guide.pdf" at the third prompt is saved without a message box.
    server.Reply("POST", "/script/manual.php", "PDF AT: " + server.Url("docs/"));
    server.Reply("GET", "/docs/", "%PDF-1.4 demo", 200, "application/pdf");
    const ProcessResult r = Run({"--manual"}, "\n\nguide.pdf\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(card.Read("guide.pdf"), "%PDF-1.4 demo");
    EXPECT_EQ(r.err.find("message:"), std::string::npos) << r.err;
    size_t prompts = 0;
    // Each search starts one character past the previous hit, counting every prompt that showed
    // the proposal.
    for (size_t at = r.err.find("[docs/]"); at != std::string::npos;
         at = r.err.find("[docs/]", at + 1)) {
        ++prompts;
    }
    EXPECT_EQ(prompts, 3u) << r.err;

    // A cancelled save still leaves the download status line ended by LF.
    const ProcessResult cancelled = Run({"--manual"});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, "Connecting to server.. \nDownloading user manual...\n");
}

// A list path holding ESC, BEL or CR reaches the card as it is, but the terminal sees those
// characters escaped.
TEST_F(ConsoleFrontEndTest, ControlCharactersOfServerTextAreShownEscaped) {
    // The literal is split so the c after \x07 is not read as another hex digit of that escape.
    const std::string name =
        "a\x1b[2Jb\x07"
        "c\rd.txt";
    const std::vector<test::ListEntry> entries = {{name, "x"}};
    server.Reply("POST", "/script/update.php", test::ListReply(entries));
    // A get.php request with f equal to "0" gets one body and any other request gets "ok".
    server.On("POST", "/script/get.php",
              [](const test::RecordedRequest& request, httplib::Response& res) {
                  res.set_content(request.Param("f") == "0" ? "BFx" : "ok", "x/y");
              });
    const ProcessResult r = Run({"b"});
    EXPECT_EQ(r.status, 0) << r.err;
    // ESC, BEL and CR appear as \x1b, \x07 and \x0d in the status line for the 1-byte file.
    EXPECT_NE(r.out.find("a\\x1b[2Jb\\x07c\\x0dd.txt - 1 bytes: OK\n"), std::string::npos) << r.out;
    // No raw ESC, BEL or CR reaches standard output.
    EXPECT_EQ(r.out.find_first_of("\x1b\x07\r"), std::string::npos);
    // The file on the card keeps the raw name, control characters included.
    EXPECT_EQ(card.Read(name), "x");
}

}  // namespace
}  // namespace kivra
