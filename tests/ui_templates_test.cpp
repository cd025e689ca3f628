// The dialog templates as a backend reads them: the Tab key's order and the radio groups come
// from the controls' styles, so a misplaced flag shows here.
#include <gtest/gtest.h>

#include "res/DialogTemplate.h"
#include "support/HeadlessBackend.h"
#include "ui/CDialog.h"

namespace kivra {
namespace {

std::vector<int> TabOrder(const DialogTemplate& t) {
    std::vector<int> ids;
    for (const ControlTemplate& c : t.controls) {
        if (c.style & ControlStyle::TabStop) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

TEST(DialogTemplatesTest, TabOrderOfEachTemplate) {
    struct Case {
        int id;
        int width, height;
        std::vector<int> tabOrder;
    };
    const Case cases[] = {
        {IDD_KIVRA_DIALOG, 300, 228, {1, 1000, 1001, 1002, 1003, 1006, 1007, 1010, 1012}},
        {IDD_REGISTRATION, 217, 161, {1, 2, 1004, 1005, 1013, 1011, 1006, 1007, 1008, 1009, 1010}},
        {IDD_WIFI_SETTINGS, 245, 191, {1, 2, 1015, 1003, 1019, 1007, 1021, 1023}},
        {IDD_AGREEMENT, 378, 265, {1, 2, 1029}},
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
    CDialog dialog(IDD_WIFI_SETTINGS, backend);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.RadioGroup(1010), (std::vector<int>{1010, 1011}));
    EXPECT_EQ(dialog.RadioGroup(1012), (std::vector<int>{1012, 1013, 1014}));
    EXPECT_EQ(dialog.RadioGroup(1017), (std::vector<int>{1017, 1018}));
    dialog.Click(1013);
    dialog.Click(1014);
    dialog.Click(1011);
    EXPECT_EQ(dialog.GetDlgItem(1013)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dialog.GetDlgItem(1014)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(dialog.GetDlgItem(1011)->GetCheck(), BST_CHECKED) << "other groups keep theirs";
    dialog.GetDlgItem(1012)->EnableWindow(false);
    EXPECT_FALSE(dialog.Click(1012)) << "a disabled button cannot be clicked";
    EXPECT_EQ(dialog.GetDlgItem(1014)->GetCheck(), BST_CHECKED);
}

}  // namespace
}  // namespace kivra
