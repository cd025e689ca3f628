// The dialog templates as a backend reads them: the Tab key's order and the radio groups come
// from the controls' styles, so a misplaced flag shows here.
#include <gtest/gtest.h>

#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "support/HeadlessBackend.h"
#include "ui/CDialog.h"

namespace kivra {
namespace {

// Controls with TabStop, in template order, which is the sequence a backend steps through with
// Tab; controls without the flag are skipped.
std::vector<int> TabOrder(const DialogTemplate& t) {
    std::vector<int> ids;
    for (const ControlTemplate& c : t.controls) {
        if (c.style & ControlStyle::TabStop) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

// Each template's size and full Tab sequence are compared, so a stop added, dropped or moved shows
// as a list mismatch. An unknown id such as 999 must give nullptr, not some template.
TEST(DialogTemplatesTest, TabOrderOfEachTemplate) {
    struct Case {
        int id;
        int width, height;
        std::vector<int> tabOrder;
    };
    const Case cases[] = {
        {IDD_KIVRA_DIALOG,
         300,
         228,
         {kivra_dlg::IDC_EXIT, kivra_dlg::IDC_START_UPDATE, kivra_dlg::IDC_STATUS,
          kivra_dlg::IDC_SERIAL, kivra_dlg::IDC_PASSWORD, kivra_dlg::IDC_NOTIFY,
          kivra_dlg::IDC_CHANGE_USER_INFO, kivra_dlg::IDC_DOWNLOAD_MANUAL,
          kivra_dlg::IDC_WIFI_SETTINGS}},
        {IDD_REGISTRATION,
         217,
         161,
         {IDC_OK, IDC_CANCEL, reg_dlg::IDC_NAME, reg_dlg::IDC_COMPANY, reg_dlg::IDC_DISTRIBUTOR,
          reg_dlg::IDC_ZIP, reg_dlg::IDC_ADDRESS1, reg_dlg::IDC_ADDRESS2, reg_dlg::IDC_PHONE,
          reg_dlg::IDC_FAX, reg_dlg::IDC_EMAIL}},
        {IDD_WIFI_SETTINGS,
         245,
         191,
         {IDC_OK, IDC_CANCEL, wifi_dlg::IDC_SSID, wifi_dlg::IDC_PASSWORD, wifi_dlg::IDC_IP_ADDRESS,
          wifi_dlg::IDC_RESET, wifi_dlg::IDC_SHOW_PASSWORD, wifi_dlg::IDC_MAC}},
        {IDD_AGREEMENT, 378, 265, {IDC_OK, IDC_CANCEL, agree_dlg::IDC_POLICY}},
    };
    for (const Case& c : cases) {
        const DialogTemplate* t = FindDialogTemplate(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(TabOrder(*t), c.tabOrder) << c.id;
    }
    EXPECT_EQ(FindDialogTemplate(999), nullptr);
}

TEST(DialogTemplatesTest, WiFiRadioGroupsAndTheirExclusiveChecks) {
    headless::HeadlessBackend backend;
    using namespace wifi_dlg;
    CDialog dialog(IDD_WIFI_SETTINGS, backend);
    ASSERT_TRUE(dialog.Create());
    // Asking with a group's first button returns the whole group in template order; the three
    // groups are separate runs of the same dialog.
    EXPECT_EQ(dialog.RadioGroup(IDC_STANDALONE), (std::vector<int>{IDC_STANDALONE, IDC_CLIENT}));
    EXPECT_EQ(dialog.RadioGroup(IDC_OPEN), (std::vector<int>{IDC_OPEN, IDC_WPA, IDC_WPA2}));
    EXPECT_EQ(dialog.RadioGroup(IDC_IP_AUTOMATIC),
              (std::vector<int>{IDC_IP_AUTOMATIC, IDC_IP_MANUAL}));
    // WPA then WPA2 in one group leaves only WPA2 checked, and Client, in another group, does not
    // clear it.
    dialog.Click(IDC_WPA);
    dialog.Click(IDC_WPA2);
    dialog.Click(IDC_CLIENT);
    EXPECT_EQ(dialog.GetDlgItem(IDC_WPA)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dialog.GetDlgItem(IDC_WPA2)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(dialog.GetDlgItem(IDC_CLIENT)->GetCheck(), BST_CHECKED) << "other groups keep theirs";
    // A disabled button ignores the click: Click returns false and the check stays on WPA2.
    dialog.GetDlgItem(IDC_OPEN)->EnableWindow(false);
    EXPECT_FALSE(dialog.Click(IDC_OPEN)) << "a disabled button cannot be clicked";
    EXPECT_EQ(dialog.GetDlgItem(IDC_WPA2)->GetCheck(), BST_CHECKED);
}

}  // namespace
}  // namespace kivra
