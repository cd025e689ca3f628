/*
 * Tests registration submission and validation. SubmitRegistration posts the form values through
 * an HttpClient to register.php on the server named by UPDATE_SERVER_URL and turns the reply into
 * a status code. FirstEmptyRequiredField and ApplyInputLimits check and trim the values
 * beforehand. The fixture starts a local server and points UPDATE_SERVER_URL at it in SetUp, so
 * each fixture test talks to its own server. The tests outside the fixture set the variable
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "net/HttpClient.h"
#include "platform/Text.h"
#include "registration/RegistrationSubmission.h"
#include "registration/RegistrationValues.h"
#include "support/TestHttpServer.h"

using namespace kivra;
using kivra::test::TestHttpServer;

namespace {

// Every field is filled. The values show the encoding: a non-ASCII company name and an address
// containing characters that are reserved in form bodies.
RegistrationValues FilledForm() {
    RegistrationValues v;
    v.name = u"Ann";
    v.company = u"\u682A\u5F0F";  // 株式: three UTF-8 bytes each
    v.distributor = u"D";
    v.zip = u"1234567";
    v.address1 = u"a&b=c";  // sent as hex, so nothing needs escaping
    v.address2 = u"2";
    v.phone = u"+81";
    v.fax = u"9";
    v.email = u"e@x";
    return v;
}

class RegistrationSubmissionTest : public ::testing::Test {
  protected:
    // ASSERT here ends the test when the server cannot listen. The variable is set for each test
    // because other tests change it.
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
    }
    TestHttpServer server;
};

}  // namespace

TEST_F(RegistrationSubmissionTest, SendsEveryValueAsHexWithItsZeroByte) {
    server.Reply("POST", "/script/register.php", " Done");
    HttpClient client;
    // 1033 makes the body end with lang=en.
    EXPECT_EQ(SubmitRegistration(client, FilledForm(), 1033), 0);

    ASSERT_EQ(server.Count("/script/register.php"), 1u);
    auto request = *server.Last("/script/register.php");
    EXPECT_EQ(request.method, "POST");
    // Each value is its UTF-8 bytes in upper-case hex plus 00 for a terminating zero. "Ann" is 41
    // 6E 6E then 00, giving 416E6E00, and the two-character company becomes six bytes plus 00. The
    // fields come in a fixed order, name first and lang last.
    EXPECT_EQ(request.body,
              "name=416E6E00&company=E6A0AAE5BC8F00&distributor=4400&zip=3132333435363700"
              "&address1=6126623D6300&address2=3200&phone=2B383100&fax=3900&email=65407800"
              "&lang=en");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// A blank name is sent as its space plus zero (2000), and an empty zip as the zero byte alone
// (00).
TEST_F(RegistrationSubmissionTest, BlankAndEmptyValuesAndTheLanguageField) {
    server.Reply("POST", "/script/register.php", " Done");
    RegistrationValues v = FilledForm();
    v.zip.clear();
    v.name = u" ";
    HttpClient client;
    // With language 1041 no lang field is sent; with 2052 lang=en is.
    EXPECT_EQ(SubmitRegistration(client, v, 1041), 0);
    const std::string body = server.Last("/script/register.php")->body;
    EXPECT_EQ(body.substr(0, 12), "name=2000&co");
    EXPECT_NE(body.find("&zip=00&"), std::string::npos);
    // A Japanese interface sends no language: the body ends with the e-mail field.
    EXPECT_TRUE(body.ends_with("&email=65407800")) << body;

    // Any other language, Chinese included, asks for English.
    EXPECT_EQ(SubmitRegistration(client, v, 2052), 0);
    EXPECT_TRUE(server.Last("/script/register.php")->body.ends_with("&email=65407800&lang=en"));
}

// Worked rule: a reply that is not five bytes long gives -2 (" Done\n", "Done", ""). A five-byte
// reply other than " Done" gives -3 (" DONE", "Done "). Only " Done" gives 0.
TEST_F(RegistrationSubmissionTest, JudgesTheReplyByItsExactBytes) {
    const struct {
        const char* reply;
        int32_t result;
    } cases[] = {
        {" Done", 0}, {" Done\n", -2}, {"Done", -2}, {"", -2}, {" DONE", -3}, {"Done ", -3},
    };
    for (const auto& c : cases) {
        // The reply is replaced for each case, and a fresh client is used each time.
        server.Reply("POST", "/script/register.php", c.reply);
        HttpClient client;
        EXPECT_EQ(SubmitRegistration(client, FilledForm(), 1033), c.result)
            << "reply \"" << c.reply << "\"";
    }
}

TEST(RegistrationSubmission, TransferFailureIsMinusOne) {
    std::string url;
    {
        // The server is destroyed when the block ends, so the URL names a closed port; the
        // transfer fails and SubmitRegistration gives -1.
        TestHttpServer gone;  // its port is closed again when it goes
        url = gone.BaseUrl();
    }
    setenv("UPDATE_SERVER_URL", url.c_str(), 1);
    HttpClient client;
    EXPECT_EQ(SubmitRegistration(client, FilledForm(), 1033), -1);
}

// The update check sets a session cookie. Reusing the same client carries the cookie into the
// registration request, while the registration body replaces the update check's fields instead of
// adding to them.
TEST_F(RegistrationSubmissionTest, GoesWithTheUpdateChecksCookiesAndNotItsBody) {
    server.On("POST", "/script/update.php", [](const auto&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=owner42; Path=/");
        res.set_content("U", "text/plain");
    });
    server.Reply("POST", "/script/register.php", " Done");

    HttpClient client;
    client.SetUrl(server.Url("script/update.php"));
    client.AddField(u"serial=123&pwd=secret&clientversion=310");
    ASSERT_EQ(client.Perform(), 0);
    EXPECT_EQ(SubmitRegistration(client, FilledForm(), 1033), 0);

    auto request = *server.Last("/script/register.php");
    EXPECT_NE(request.Header("Cookie").find("session=owner42"), std::string::npos);
    EXPECT_EQ(request.body.find("serial"), std::string::npos);
    EXPECT_EQ(request.body.find("pwd"), std::string::npos);
}

// Null means every required field has text; a single space counts as text, and zip is not
// required.
TEST(RegistrationValues, FirstEmptyRequiredFieldFollowsTheFormsOrder) {
    RegistrationValues all = FilledForm();
    EXPECT_EQ(FirstEmptyRequiredField(all), nullptr);

    all.zip.clear();
    all.name = u" ";
    EXPECT_EQ(FirstEmptyRequiredField(all), nullptr) << "blank is filled; zip is optional";

    // Emptying two fields at a time shows which one the form names first.
    const struct {
        // Each case empties two fields, and the field reported is the one the check meets first.
        // For example, emptying distributor and email reports email. Pairing zip with distributor
        // reports distributor because zip is optional.
        std::u16string RegistrationValues::*first;
        std::u16string RegistrationValues::*second;
        const char16_t* reported;
    } cases[] = {
        {&RegistrationValues::distributor, &RegistrationValues::email, u"email"},
        {&RegistrationValues::address1, &RegistrationValues::company, u"company"},
        {&RegistrationValues::fax, &RegistrationValues::address2, u"address2"},
        {&RegistrationValues::distributor, &RegistrationValues::zip, u"distributor"},
        {&RegistrationValues::phone, &RegistrationValues::name, u"name"},
    };
    for (const auto& c : cases) {
        RegistrationValues v = FilledForm();
        // The member pointers pick which two fields of the copy are emptied.
        v.*c.first = u"";
        v.*c.second = u"";
        const RegistrationField* field = FirstEmptyRequiredField(v);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(std::u16string(field->wireKey), c.reported);
    }
}

// Limits count UTF-16 units. name goes from 40 to 32, phone at 20 stays, and email is cut to 255.
// zip's limit of 7 falls between the two units of the emoji (six digits, then units 7 and 8), so
// the whole pair is dropped and six digits remain.
TEST(RegistrationValues, InputLimitsCutWithoutSplittingACharacter) {
    RegistrationValues v;
    v.name = std::u16string(40, u'n');
    v.phone = std::u16string(20, u'1');
    v.zip = u"123456\U0001F600";  // the pair would straddle the limit of 7
    v.email = std::u16string(300, u'e');
    ApplyInputLimits(v);
    EXPECT_EQ(v.name, std::u16string(32, u'n'));
    EXPECT_EQ(v.phone, std::u16string(20, u'1'));
    EXPECT_EQ(v.zip, u"123456");
    EXPECT_EQ(v.email.size(), 255u);
}
