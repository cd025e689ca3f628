// The agreement dialog and the registration form as a user meets them in the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/AgreeDialog.h"
#include "app/RegDialog.h"
#include "app/TrickyButton.h"
#include "catalog/MessageCatalog.h"
#include "job/MessageBoxKinds.h"
#include "net/HttpClient.h"
#include "net/ServerUrl.h"
#include "registration/PolicyDocuments.h"
#include "res/ControlIds.h"
#include "support/HeadlessBackend.h"
#include "support/TestHttpServer.h"

namespace kivra {
namespace {

// Every test starts in English, with catalogue language 1033 and an en_US locale; TearDown also
// drops UPDATE_SERVER_URL, which one test points at its own server.
class RegistrationDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MessageCatalog::SelectLanguage(1033);
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        unsetenv("UPDATE_SERVER_URL");
    }
    headless::HeadlessBackend backend;
};

// Two locales, each showing the dialog twice: the streamed policy must match that locale's
// language every time, not only the first. The captions stay English because SetUp fixes the
// catalogue language at 1033.
TEST_F(RegistrationDialogsTest, AgreementStreamsThePolicyOfTheInterfaceLanguageEveryTime) {
    struct Case {
        const char* locale;
        uint16_t language;
    };
    for (const Case& c : {Case{"en_US.UTF-8", 1033}, Case{"ja_JP.UTF-8", 1041}}) {
        setenv("LC_ALL", c.locale, 1);
        for (int showing = 0; showing < 2; ++showing) {
            CAgreeDialog dlg(backend);
            ASSERT_TRUE(dlg.Create());
            EXPECT_EQ(dlg.GetWindowText(), u"Privacy policy");
            EXPECT_EQ(dlg.GetDlgItem(IDC_OK)->GetWindowText(), u"Accept");
            EXPECT_EQ(dlg.GetDlgItem(IDC_CANCEL)->GetWindowText(), u"Deny");
            const CWnd* box = dlg.GetDlgItem(agree_dlg::IDC_POLICY);
            EXPECT_EQ(box->StreamedDocument(), PolicyDocumentText(PolicyPieces(c.language)))
                << c.locale << " showing " << showing;
            EXPECT_EQ(box->TargetLineWidth(), 0);
        }
    }
}

TEST_F(RegistrationDialogsTest, AgreementAcceptsWithEnterAndRefusesWithEscapeOrDeny) {
    struct Case {
        std::function<void(CDialog&)> act;
        int result;
    };
    const Case cases[] = {
        {[](CDialog& d) { d.PressEnter(); }, IDOK},
        {[](CDialog& d) { d.Click(IDC_OK); }, IDOK},
        {[](CDialog& d) { d.Click(IDC_CANCEL); }, IDCANCEL},
        {[](CDialog& d) { d.PressEscape(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        // The queued script acts on the dialog once DoModal shows it, and its action decides what
        // DoModal returns.
        backend.QueueModalScript(IDD_AGREEMENT, c.act);
        CAgreeDialog dlg(backend);
        EXPECT_EQ(dlg.DoModal(), c.result);
    }
}

TEST_F(RegistrationDialogsTest, FormKeepsItsLimitsAndStaysOpenForAnEmptyRequiredField) {
    CRegDialog dlg(backend);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetWindowText(), u"User registration");
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATIC)->GetWindowText(), u"P.C.");
    EXPECT_EQ(dlg.GetDlgItem(reg_dlg::IDC_ADDRESS_CAPTION)->GetWindowText(), u"Address");
    // Focus starts on OK, not on the first field.
    EXPECT_EQ(dlg.FocusId(), IDOK);
    struct Limit {
        int id;
        size_t limit;
    };
    for (Limit l : {Limit{reg_dlg::IDC_NAME, 32}, Limit{reg_dlg::IDC_ZIP, 7},
                    Limit{reg_dlg::IDC_PHONE, 20}, Limit{reg_dlg::IDC_EMAIL, 255}}) {
        // Typing 300 characters into each field cuts the text to that field's limit, for example
        // to 7 characters for the ZIP field.
        dlg.GetDlgItem(l.id)->TypeText(std::u16string(300, u'x'));
        EXPECT_EQ(dlg.GetDlgItem(l.id)->GetWindowText().size(), l.limit) << l.id;
    }
    // Company among others empty: one message, the form stays open with what was typed.
    int32_t result = 0;
    // Client and result slot are set as a real caller would set them, so the empty-field check is
    // what stops the OK.
    HttpClient client;
    dlg.SetClient(&client);
    dlg.SetResultSlot(&result);
    ASSERT_TRUE(dlg.Click(IDOK));
    EXPECT_TRUE(dlg.IsOpen());
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, u"Please fill all the fields");
    EXPECT_EQ(backend.MessageBoxes()[0].type, MB_OK);
    // The 32 characters the name field kept survive the rejected OK.
    EXPECT_EQ(dlg.GetDlgItem(reg_dlg::IDC_NAME)->GetWindowText(), std::u16string(32, u'x'));
}

TEST_F(RegistrationDialogsTest, FilledFormIsSentOnTheCallersClientOrCancelledUnsent) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listening());
    server.Reply("POST", "/script/register.php", " Done");
    setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);

    // Types one space into each listed field, enough for the form to accept Enter; the ZIP field
    // is not in the list.
    auto fill = [](CDialog& d) {
        using namespace reg_dlg;
        for (int id : {IDC_NAME, IDC_COMPANY, IDC_DISTRIBUTOR, IDC_ADDRESS1, IDC_ADDRESS2,
                       IDC_PHONE, IDC_FAX, IDC_EMAIL}) {
            d.GetDlgItem(id)->TypeText(u" ");
        }
    };
    HttpClient client;
    int32_t result = 99;
    backend.QueueModalScript(IDD_REGISTRATION, [&](CDialog& d) {
        fill(d);
        d.PressEscape();
    });
    CRegDialog cancelled(backend);
    cancelled.SetClient(&client);
    cancelled.SetResultSlot(&result);
    // Escape after filling gives IDCANCEL. The slot starts at 99 so that leaving it untouched is
    // visible, and no request reaches the server.
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(result, 99);
    EXPECT_EQ(server.Count("/script/register.php"), 0u);

    result = 0;
    backend.QueueModalScript(IDD_REGISTRATION, [&](CDialog& d) {
        fill(d);
        d.PressEnter();
    });
    CRegDialog sent(backend);
    sent.SetClient(&client);
    sent.SetResultSlot(&result);
    EXPECT_EQ(sent.DoModal(), IDOK);
    // With the server answering " Done", the slot is left at 0 and exactly one form post arrives.
    EXPECT_EQ(result, 0);
    ASSERT_EQ(server.Count("/script/register.php"), 1u);
    EXPECT_EQ(server.Last("/script/register.php")->Param("name"), "2000");
    EXPECT_EQ(server.Last("/script/register.php")->Param("zip"), "00");
}

// The button starts 50 wide at left 100, and each move shifts it by one width. Three moves go left
// to -50, three go back to 100, and the seventh begins the next walk at 50.
TEST(TrickyButtonTest, WalksThreeWidthsLeftAndBackEverySixMoves) {
    CTrickyButton button({100, 10, 150, 24});
    const int expectedLeft[] = {50, 0, -50, 0, 50, 100, 50};
    for (int left : expectedLeft) {
        button.OnMouseMove();
        EXPECT_EQ(button.WindowRect().left, left);
        EXPECT_EQ(button.WindowRect().right - button.WindowRect().left, 50);
    }
    // The move count belongs to the process: two more moves bring it to the walk to the right,
    // and a button made now (as each agreement dialog makes one) starts there.
    button.OnMouseMove();
    button.OnMouseMove();
    // This new button is made from the same rect, yet its first move, the tenth in the process,
    // lands at 150 because the count carries over from the first button.
    CTrickyButton next({100, 10, 150, 24});
    next.OnMouseMove();
    EXPECT_EQ(next.WindowRect().left, 150);
}

}  // namespace
}  // namespace kivra
