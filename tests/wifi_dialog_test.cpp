// The WiFi settings dialog in the headless backend: what it shows for a card, what each button
// does, and the bytes Save leaves in wifi/wifisettings.dat.
#include <gtest/gtest.h>

#include <cstring>

#include "app/KivraDlg.h"
#include "app/WiFiSettingsDlg.h"
#include "catalog/MessageCatalog.h"
#include "res/ControlIds.h"
#include "support/HeadlessBackend.h"
#include "support/TempCard.h"
#include "wifi/WiFiSettings.h"

namespace kivra {
namespace {

using D = CWiFiSettingsDlg;
// The file is expected at 284 bytes: the 280-byte record plus its 4-byte checksum.
constexpr char kFile[] = "wifi/wifisettings.dat";

// Each test gets a fresh temporary card and a headless backend; the backend collects every message
// box shown, in order.
class WiFiDialogTest : public ::testing::Test {
  protected:
    // Language 1033 is selected in each SetUp so the dialog texts compare against the English
    // strings below.
    void SetUp() override { MessageCatalog::SelectLanguage(1033); }

    // A settings file with the given record on the card.
    void WriteSettings(const WiFiSettingsRecord& record) {
        // An empty mac.txt makes the wifi folder exist, and SaveWiFiSettings fails without that
        // folder.
        card.Write("wifi/mac.txt", "");
        ASSERT_TRUE(SaveWiFiSettings(record));
    }
    // Defaults for serial 123456789, switched to client mode with SSID office, password stored and
    // WPA security.
    WiFiSettingsRecord ClientRecord() {
        WiFiSettingsRecord r;
        ResetWiFiSettings(r, "123456789");
        r.setMode(WiFiMode::Client);
        r.SetText(WiFiTextField::clientSsid, u"office");
        r.SetText(WiFiTextField::clientPassword, u"stored");
        r.setClientSecurity(WiFiSecurity::WPA);
        return r;
    }
    // The serial feeds the default standalone name VRK-X-123456789. EXPECT is used instead of
    // ASSERT because gtest's ASSERT macros only work in functions returning void.
    std::unique_ptr<D> Open() {
        auto dlg = std::make_unique<D>(backend);
        dlg->serialNumber = "123456789";
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    std::u16string Text(D& d, int id) { return d.GetDlgItem(id)->GetWindowText(); }
    bool Enabled(D& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    bool Checked(D& d, int id) { return d.GetDlgItem(id)->GetCheck() == BST_CHECKED; }
    // Returns the texts of every message box the backend has shown so far, in the order they
    // appeared.
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& b : backend.MessageBoxes()) {
            texts.push_back(b.text);
        }
        return texts;
    }

    test::TempCard card;
    headless::HeadlessBackend backend;
};

TEST_F(WiFiDialogTest, CardWithoutSettingsShowsTheDefaultsAndTheMacAddress) {
    // Only the first line of mac.txt is shown. No settings file exists, so the dialog falls back
    // to the defaults.
    card.Write("wifi/mac.txt", "00:11:22:33:44:55\r\nsecond line\r\n");
    auto d = Open();
    EXPECT_EQ(d->GetWindowText(), u"WiFi settings");
    EXPECT_EQ(Text(*d, 1), u"Save");
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_RESET), u"Reset to defaults");
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_STANDALONE));
    EXPECT_FALSE(Checked(*d, wifi_dlg::IDC_CLIENT));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"VRK-X-123456789");
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_OPEN));
    // With standalone mode and open security, the password, show-password and IP controls all
    // start disabled; the streamed id names the failing control.
    for (int id : {wifi_dlg::IDC_PASSWORD, wifi_dlg::IDC_SHOW_PASSWORD, wifi_dlg::IDC_IP_ADDRESS,
                   wifi_dlg::IDC_IP_AUTOMATIC, wifi_dlg::IDC_IP_MANUAL}) {
        EXPECT_FALSE(Enabled(*d, id)) << id;
    }
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_MAC), u"00:11:22:33:44:55");
    // Opening the dialog alone does not create the settings file.
    EXPECT_FALSE(card.Exists(kFile));
}

TEST_F(WiFiDialogTest, SwitchingModesKeepsTheStoredNames) {
    card.Write("wifi/mac.txt", "");
    auto d = Open();
    // The standalone name is emptied before switching. The check at 225 shows that an empty edit
    // is not kept as the stored standalone name.
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"");
    ASSERT_TRUE(d->Click(wifi_dlg::IDC_CLIENT));
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_CLIENT));
    EXPECT_TRUE(Enabled(*d, wifi_dlg::IDC_IP_AUTOMATIC));
    // The client name in the defaults is empty.
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"");
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"office");
    ASSERT_TRUE(d->Click(wifi_dlg::IDC_STANDALONE));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"VRK-X-123456789") << "the emptied edit did not count";
    ASSERT_TRUE(d->Click(wifi_dlg::IDC_CLIENT));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"office");
    // The current mode's button again drops what was typed since.
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"typo");
    d->Click(wifi_dlg::IDC_CLIENT);
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"office");
}

TEST_F(WiFiDialogTest, OpenSecurityKeepsTheStoredPassword) {
    WriteSettings(ClientRecord());
    auto d = Open();
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_WPA));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_PASSWORD), u"stored");
    d->GetDlgItem(wifi_dlg::IDC_PASSWORD)->TypeText(u"typed");
    // Choosing open security disables the password edit. Save then keeps the stored password
    // rather than the one typed before.
    ASSERT_TRUE(d->Click(wifi_dlg::IDC_OPEN));
    EXPECT_FALSE(Enabled(*d, wifi_dlg::IDC_PASSWORD));
    ASSERT_TRUE(d->Click(IDC_OK));
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(d->Result(), IDOK);
    WiFiSettingsRecord saved;
    // An empty serial is passed because the file is valid, so no defaults are needed.
    LoadWiFiSettings(saved, "");
    EXPECT_EQ(saved.clientSecurity(), WiFiSecurity::Open);
    EXPECT_EQ(saved.Text(WiFiTextField::clientPassword), u"stored");
}

// Accepted texts give the four numbers combined little-endian with the last number lowest. Spaces,
// plus signs and a fifth number are tolerated, and parts above 255 or below zero are not refused.
// Fewer than four numbers, a non-number or an empty text is refused.
TEST_F(WiFiDialogTest, ManualIpTextIsParsedAsFourNumbersOrRefused) {
    struct Case {
        std::u16string text;
        bool accepted;
        uint8_t bytes[4];  // file offsets 272..275
    };
    const Case cases[] = {
        {u"10.0.0.7", true, {0x07, 0x00, 0x00, 0x0A}},
        {u"10.0.0", false, {}},
        {u"10.0.0.7.9", true, {0x07, 0x00, 0x00, 0x0A}},
        {u"1.2.3.300", true, {44, 3, 2, 1}},
        {u" 10.+0. 0.7", true, {0x07, 0x00, 0x00, 0x0A}},
        {u"10.0.0.-1", true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {u"10.0.0.x", false, {}},
        {u"", false, {}},
    };
    for (const Case& c : cases) {
        WiFiSettingsRecord record = ClientRecord();
        record.setClientIpMode(WiFiIpMode::Manual);
        record.setClientIpAddress(0xC0A80001);
        WriteSettings(record);
        const std::string before = card.Read(kFile);
        auto d = Open();
        EXPECT_EQ(Text(*d, wifi_dlg::IDC_IP_ADDRESS), u"192.168.0.1");
        d->GetDlgItem(wifi_dlg::IDC_IP_ADDRESS)->TypeText(c.text);
        // The backend keeps boxes from earlier iterations, so only the increase is checked.
        const size_t boxesBefore = backend.MessageBoxes().size();
        // The click result is ignored because a refused address leaves the dialog open.
        d->Click(IDC_OK);
        const std::string after = card.Read(kFile);
        if (c.accepted) {
            EXPECT_FALSE(d->IsOpen());
            ASSERT_EQ(after.size(), 284u);
            EXPECT_EQ(std::memcmp(after.data() + 272, c.bytes, 4), 0)
                << std::string(c.text.begin(), c.text.end());
        } else {
            EXPECT_TRUE(d->IsOpen());
            // A refused address leaves the file byte for byte as it was and shows exactly one new
            // box.
            EXPECT_EQ(after, before);
            ASSERT_EQ(backend.MessageBoxes().size(), boxesBefore + 1);
            EXPECT_EQ(backend.MessageBoxes().back().text, u"Invalid IP address");
        }
    }
}

TEST_F(WiFiDialogTest, AutomaticIpSavesZeroAndAStoredSecurityOfThreeIsSavedAsWpa2) {
    WiFiSettingsRecord record = ClientRecord();
    // A raw 3 is shown as WPA2 and saved as WPA2. WPA2 is stored as 2, as the offset test in the
    // settings tests shows.
    record.setClientSecurity(3);
    record.setClientIpAddress(0x0A000007);
    WriteSettings(record);
    auto d = Open();
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_WPA2));
    // The record never chose manual IP, so the automatic button is checked and the address edit is
    // disabled. Save writes address 0 for it.
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_IP_AUTOMATIC));
    EXPECT_FALSE(Enabled(*d, wifi_dlg::IDC_IP_ADDRESS));
    d->Click(IDC_OK);
    WiFiSettingsRecord saved;
    LoadWiFiSettings(saved, "");
    EXPECT_EQ(saved.clientSecurity(), WiFiSecurity::WPA2);
    EXPECT_EQ(saved.clientIpAddress(), 0u);
}

TEST_F(WiFiDialogTest, SaveRefusesEmptyNameOrPasswordAndReportsAFileItCannotWrite) {
    // No wifi folder: the defaults show, and the file cannot be written.
    auto d = Open();
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"");
    d->Click(IDC_OK);
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"lab");
    d->Click(wifi_dlg::IDC_WPA2);
    d->GetDlgItem(wifi_dlg::IDC_PASSWORD)->TypeText(u"");
    d->Click(IDC_OK);
    d->GetDlgItem(wifi_dlg::IDC_PASSWORD)->TypeText(u"pw");
    d->Click(IDC_OK);
    // The checks run in this order: an empty name, then an empty password once WPA2 is chosen,
    // then the failed write. Each failure leaves the dialog open with the typed values.
    EXPECT_EQ(Boxes(),
              (std::vector<std::u16string>{u"Error: Network name is empty",
                                           u"Error: password is empty", u"Error saving settings"}));
    EXPECT_TRUE(d->IsOpen());
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"lab");
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_PASSWORD), u"pw");
    // A second Save tries again and succeeds once the folder exists.
    card.Write("wifi/mac.txt", "");
    d->Click(IDC_OK);
    EXPECT_FALSE(d->IsOpen());
    WiFiSettingsRecord saved;
    LoadWiFiSettings(saved, "");
    EXPECT_EQ(saved.Text(WiFiTextField::standaloneSsid), u"lab");
    EXPECT_EQ(saved.Text(WiFiTextField::standalonePassword), u"pw");
    EXPECT_EQ(saved.standaloneSecurity(), WiFiSecurity::WPA2);
}

TEST_F(WiFiDialogTest, UnknownStoredModeShowsClientSettingsAndSaveKeepsTheMode) {
    WiFiSettingsRecord record = ClientRecord();
    // Mode 7 is neither standalone nor client.
    record.setMode(7);
    WriteSettings(record);
    auto d = Open();
    // Neither radio is checked, yet the client fields are shown, and Save writes the unknown mode
    // back unchanged.
    EXPECT_FALSE(Checked(*d, wifi_dlg::IDC_STANDALONE));
    EXPECT_FALSE(Checked(*d, wifi_dlg::IDC_CLIENT));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"office");
    d->GetDlgItem(wifi_dlg::IDC_SSID)->TypeText(u"office-2");
    d->Click(IDC_OK);
    EXPECT_FALSE(d->IsOpen());
    WiFiSettingsRecord saved;
    LoadWiFiSettings(saved, "");
    EXPECT_EQ(saved.mode(), 7);
    EXPECT_EQ(saved.Text(WiFiTextField::clientSsid), u"office-2");
    EXPECT_EQ(saved.Text(WiFiTextField::clientPassword), u"stored");
}

TEST_F(WiFiDialogTest, ResetThenCancelLeavesTheFileUntouched) {
    WriteSettings(ClientRecord());
    const std::string before = card.Read(kFile);
    auto d = Open();
    // Reset shows the defaults for the serial in the controls only; Escape then cancels without
    // writing.
    d->Click(wifi_dlg::IDC_RESET);
    EXPECT_TRUE(Checked(*d, wifi_dlg::IDC_STANDALONE));
    EXPECT_EQ(Text(*d, wifi_dlg::IDC_SSID), u"VRK-X-123456789");
    d->PressEscape();
    EXPECT_EQ(d->Result(), IDCANCEL);
    EXPECT_EQ(card.Read(kFile), before);
}

TEST_F(WiFiDialogTest, ShowPasswordUnmasksAndMasksAgain) {
    WriteSettings(ClientRecord());
    auto d = Open();
    CWnd* password = d->GetDlgItem(wifi_dlg::IDC_PASSWORD);
    // The edit masks with a nonzero character, one per stored character, so "stored" shows as six
    // mask characters.
    const char16_t mask = password->GetPasswordChar();
    ASSERT_NE(mask, 0);
    EXPECT_EQ(password->DisplayText(), std::u16string(6, mask));
    d->Click(wifi_dlg::IDC_SHOW_PASSWORD);
    EXPECT_EQ(password->DisplayText(), u"stored");
    d->Click(wifi_dlg::IDC_SHOW_PASSWORD);
    EXPECT_EQ(password->DisplayText(), std::u16string(6, mask));
}

TEST_F(WiFiDialogTest, MainDialogOpensItWithTheSerialNumberItHolds) {
    // The main dialog reads its serial, 555, from pass.ini on the card.
    card.Write("pass.ini", "serial=555\r\npass=x\r\n");
    CKivraDlg main(backend);
    ASSERT_TRUE(main.Create());
    std::u16string shown;
    // The script runs when the WiFi dialog opens modally. It reads the default name built from
    // serial 555 and cancels, so no settings file is written.
    backend.QueueModalScript(IDD_WIFI_SETTINGS, [&](CDialog& d) {
        shown = d.GetDlgItem(wifi_dlg::IDC_SSID)->GetWindowText();
        d.PressEscape();
    });
    main.OnWiFiSettings();
    EXPECT_EQ(shown, u"VRK-X-555");
    EXPECT_FALSE(card.Exists(kFile));
}

}  // namespace
}  // namespace kivra
