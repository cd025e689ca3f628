// The Win32 backend on real windows (under Wine on an X display in CI): dialogs laid out by the
// dialog manager from the res/ templates, the control objects and the real controls kept in
// step both ways, posted messages, the keyboard's Esc and Enter, and the policy in the RichEdit
// box. Skipped where no window can be made.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/AgreeDialog.h"
#include "catalog/MessageCatalog.h"
#include "job/JobMessageIds.h"
#include "registration/PolicyDocuments.h"
#include "registration/RtfReader.h"
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "ui/CDialog.h"
#include "ui/win32/Win32Backend.h"
#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {
namespace {

bool CanMakeWindows() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

class Win32BackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!CanMakeWindows()) {
            GTEST_SKIP() << "no display: the window tests run in scripts/ci-win32-ui.sh";
        }
        backend_ = std::make_unique<Win32Backend>();
    }

    HWND Window(const CDialog& d) { return static_cast<HWND>(backend_->WindowOf(d)); }
    HWND Control(const CDialog& d, const CWnd& c) {
        // The dialog manager made the controls in template order, as the framework its objects.
        HWND child = GetWindow(Window(d), GW_CHILD);
        for (const auto& object : d.Controls()) {
            if (object.get() == &c) {
                return child;
            }
            child = GetWindow(child, GW_HWNDNEXT);
        }
        return nullptr;
    }
    static std::wstring Text(HWND hwnd) {
        wchar_t buffer[4096] = {};
        GetWindowTextW(hwnd, buffer, 4096);
        return buffer;
    }
    static std::wstring ClassOf(HWND hwnd) {
        wchar_t buffer[64] = {};
        GetClassNameW(hwnd, buffer, 64);
        return buffer;
    }

    std::unique_ptr<Win32Backend> backend_;
};

// Every template: each control where its dialog units put it, with its class and styles, and
// the Tab key visiting the template's tab stops in template order.
TEST_F(Win32BackendTest, DialogsFollowTheirTemplates) {
    for (int id : {IDD_KIVRA_DIALOG, IDD_REGISTRATION, IDD_WIFI_SETTINGS, IDD_AGREEMENT}) {
        SCOPED_TRACE(id);
        CDialog dialog(id, *backend_);
        ASSERT_TRUE(dialog.Create());
        HWND hwnd = Window(dialog);
        ASSERT_NE(hwnd, nullptr);
        std::vector<HWND> tabStops;
        for (const auto& object : dialog.Controls()) {
            const ControlTemplate& t = object->Template();
            SCOPED_TRACE(t.id);
            HWND control = Control(dialog, *object);
            ASSERT_NE(control, nullptr);
            // Place and size, each converted from dialog units as the dialog manager does.
            RECT expected{t.x, t.y, t.width, t.height};
            MapDialogRect(hwnd, &expected);
            RECT actual{};
            GetWindowRect(control, &actual);
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            EXPECT_EQ(actual.right - actual.left, expected.right);
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
            EXPECT_EQ(GetDlgCtrlID(control), t.id);

            const LONG style = GetWindowLongW(control, GWL_STYLE);
            switch (t.kind) {
                case ControlKind::Edit:
                    EXPECT_EQ(ClassOf(control), L"Edit");
                    EXPECT_EQ((style & ES_PASSWORD) != 0, (t.style & ControlStyle::Password) != 0);
                    EXPECT_EQ((style & ES_MULTILINE) != 0,
                              (t.style & ControlStyle::MultiLine) != 0);
                    EXPECT_EQ((style & ES_READONLY) != 0, (t.style & ControlStyle::ReadOnly) != 0);
                    break;
                case ControlKind::ProgressBar:
                    EXPECT_EQ(ClassOf(control), L"msctls_progress32");
                    break;
                case ControlKind::RichEdit:
                    EXPECT_EQ(ClassOf(control), L"RichEdit20W");
                    break;
                case ControlKind::DefPushButton:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
                    break;
                case ControlKind::RadioButton:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTORADIOBUTTON);
                    EXPECT_EQ((style & WS_GROUP) != 0, (t.style & ControlStyle::Group) != 0);
                    break;
                case ControlKind::CheckBox:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
                    break;
                case ControlKind::GroupBox:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX);
                    break;
                default:
                    break;
            }
            if (t.style & ControlStyle::TabStop) {
                tabStops.push_back(control);
            }
        }
        ASSERT_FALSE(tabStops.empty());
        HWND next = tabStops.front();
        for (size_t i = 1; i <= tabStops.size(); ++i) {
            next = GetNextDlgTabItem(hwnd, next, FALSE);
            EXPECT_EQ(next, tabStops[i % tabStops.size()]) << "tab stop " << i;
        }
        dialog.EndDialog(IDCANCEL);
    }
}

// What the logic sets reaches the real controls; what the user types and ticks reaches the
// logic's objects before its handler runs.
TEST_F(Win32BackendTest, ControlsFollowTheirObjectsBothWays) {
    CDialog dialog(IDD_WIFI_SETTINGS, *backend_);
    ASSERT_TRUE(dialog.Create());
    CWnd& ssid = *dialog.GetDlgItem(wifi_dlg::IDC_SSID);
    CWnd& password = *dialog.GetDlgItem(wifi_dlg::IDC_PASSWORD);
    CWnd& client = *dialog.GetDlgItem(wifi_dlg::IDC_CLIENT);
    CWnd& standalone = *dialog.GetDlgItem(wifi_dlg::IDC_STANDALONE);

    ssid.SetWindowText(u"VRK-X-42");
    EXPECT_EQ(Text(Control(dialog, ssid)), L"VRK-X-42");
    EXPECT_NE(SendMessageW(Control(dialog, password), EM_GETPASSWORDCHAR, 0, 0), 0);
    password.SetPasswordChar(0);
    EXPECT_EQ(SendMessageW(Control(dialog, password), EM_GETPASSWORDCHAR, 0, 0), 0);
    password.EnableWindow(false);
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, password)));
    ssid.ShowWindow(false);
    EXPECT_FALSE(IsWindowVisible(Control(dialog, ssid)));
    standalone.SetCheck(BST_CHECKED);
    EXPECT_EQ(SendMessageW(Control(dialog, standalone), BM_GETCHECK, 0, 0), BST_CHECKED);

    // The user types and clicks the other radio button of the group.
    SetWindowTextW(Control(dialog, ssid), L"typed by hand");
    SendMessageW(Window(dialog), WM_COMMAND, MAKEWPARAM(wifi_dlg::IDC_SSID, EN_CHANGE),
                 reinterpret_cast<LPARAM>(Control(dialog, ssid)));
    EXPECT_EQ(ssid.GetWindowText(), u"typed by hand");
    SendMessageW(Control(dialog, client), BM_CLICK, 0, 0);
    EXPECT_EQ(client.GetCheck(), BST_CHECKED);
    EXPECT_EQ(standalone.GetCheck(), BST_UNCHECKED);
    dialog.EndDialog(IDCANCEL);
}

// The status box ends scrolled to its last line; the progress bar takes range and position.
TEST_F(Win32BackendTest, StatusBoxScrollsToItsEndAndBarsTakeTheirValues) {
    CDialog dialog(IDD_KIVRA_DIALOG, *backend_);
    ASSERT_TRUE(dialog.Create());
    CWnd& status = *dialog.GetDlgItem(kivra_dlg::IDC_STATUS);
    std::u16string text;
    for (int i = 0; i < 80; ++i) {
        text += u"Downloading file: Data\\file.dat - 100 bytes: OK\r\n";
    }
    status.SetWindowText(text);
    const int length = status.GetWindowTextLength();
    status.SetSel(length, length);
    status.ScrollCaret();
    HWND box = Control(dialog, status);
    const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
    const LRESULT first = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(first, 0);
    RECT r{};
    GetClientRect(box, &r);
    // The last written line (an empty one follows the final line break) is inside the box.
    const LRESULT lastChar = SendMessageW(box, EM_LINEINDEX, lines - 2, 0);
    const LRESULT pos = SendMessageW(box, EM_POSFROMCHAR, lastChar, 0);
    EXPECT_LT(static_cast<short>(HIWORD(pos)), r.bottom);
    EXPECT_GE(static_cast<short>(HIWORD(pos)), 0);

    CWnd& bar = *dialog.GetDlgItem(kivra_dlg::IDC_COUNT_BAR);
    bar.SetRange(1, 8);
    bar.SetPos(5);
    PBRANGE range{};
    SendMessageW(Control(dialog, bar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 1);
    EXPECT_EQ(range.iHigh, 8);
    EXPECT_EQ(SendMessageW(Control(dialog, bar), PBM_GETPOS, 0, 0), 5);
    dialog.EndDialog(IDCANCEL);
}

// A dialog that maps a private message and ends on it.
class PostedDialog : public CDialog {
  public:
    explicit PostedDialog(DialogBackend& backend) : CDialog(IDD_KIVRA_DIALOG, backend) {
        MapMessage(WM_JOB_STATUS, [this](uintptr_t w, intptr_t) {
            handledOn = GetCurrentThreadId();
            EndDialog(static_cast<int>(w));
            return 0;
        });
    }
    DWORD handledOn = 0;
};

// A message posted from another thread runs its handler on the dialog's thread, inside the
// modal loop.
TEST_F(Win32BackendTest, PostedMessagesRunOnTheDialogsThread) {
    PostedDialog dialog(*backend_);
    std::thread poster([&dialog] {
        Sleep(300);
        dialog.PostMessage(WM_JOB_STATUS, 7, 0);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    poster.join();
    EXPECT_EQ(dialog.handledOn, GetCurrentThreadId());
}

// Esc from the keyboard cancels a dialog; Enter presses its default button.
TEST_F(Win32BackendTest, EscCancelsAndEnterPressesTheDefaultButton) {
    for (auto [key, expected] : {std::pair{VK_ESCAPE, IDCANCEL}, std::pair{VK_RETURN, IDOK}}) {
        CDialog dialog(IDD_AGREEMENT, *backend_);
        ASSERT_TRUE(dialog.Create());
        HWND hwnd = Window(dialog);
        // Into the dialog's queue, as the keyboard delivers it to the focused control.
        PostMessageW(GetDlgItem(hwnd, IDOK), WM_KEYDOWN, key, 1);
        PostMessageW(GetDlgItem(hwnd, IDOK), WM_KEYUP, key, 0xC0000001);
        EXPECT_EQ(backend_->RunModal(dialog), expected) << key;
    }
}

// The agreement dialog's policy reaches the RichEdit box through EM_STREAMIN.
TEST_F(Win32BackendTest, PolicyIsStreamedIntoTheRichEditBox) {
    CAgreeDialog dialog(*backend_);
    ASSERT_TRUE(dialog.Create());
    HWND box = GetDlgItem(Window(dialog), agree_dlg::IDC_POLICY);
    const LRESULT length = SendMessageW(box, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(GetWindowTextW(box, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(text.find(L"{\\rtf"), std::wstring::npos);  // rendered, not shown as source
    // The whole document, not its first buffer: the box ends with the document's last line.
    const std::vector<std::u16string> lines =
        RtfPlainLines(ReadRtf(PolicyDocumentText(PolicyPieces(MessageCatalog::LanguageId()))));
    std::u16string last;
    for (const std::u16string& line : lines) {
        if (line.find_first_not_of(u" ") != std::u16string::npos) {
            last = line.substr(line.find_first_not_of(u" "));
        }
    }
    ASSERT_FALSE(last.empty());
    EXPECT_NE(text.find(std::wstring(last.begin(), last.end())), std::wstring::npos)
        << "missing: " << std::string(last.begin(), last.end());
    dialog.EndDialog(IDCANCEL);
}

}  // namespace
}  // namespace kivra::win32
