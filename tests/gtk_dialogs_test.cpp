// The GTK backend in this process, on a virtual display: every dialog and a message box of each
// kind saved as PNG in English and Japanese (for people to look at, under BUILD/gtk-shots), and
// the mapping from the dialogs' control objects to what the widgets show.
#include <gtest/gtest.h>

#include <gdkmm/frameclock.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/AgreeDialog.h"
#include "app/KivraDlg.h"
#include "app/RegDialog.h"
#include "app/WiFiSettingsDlg.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "platform/Text.h"
#include "res/DialogTemplate.h"
#include "support/TempCard.h"
#include "support/VirtualDisplay.h"
#include "ui/gtk/DialogWindow.h"
#include "ui/gtk/GtkBackend.h"
#include "ui/gtk/Snapshot.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace kivra_dlg;

// Language identifiers given to SelectLanguage; TearDown always returns to the first one.
constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kJapanese = 1041;

class GtkDialogsTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite: a display and an initialised GTK are needed before any
    // backend is made.
    static void SetUpTestSuite() {
        ASSERT_FALSE(test::VirtualDisplay::Get().empty()) << "no virtual display";
        std::string why;
        ASSERT_TRUE(gtk::InitialiseGtk(why)) << why;
    }
    // The main dialog fills its serial and password entries from this file, which the widget test
    // checks.
    void SetUp() override {
        card.Write("pass.ini", "serial=123456789\r\npass=demo-pass\r\n");
        shots = fs::path(KIVRA_BINARY_DIR) / "gtk-shots";
        fs::create_directories(shots);
        backend = std::make_unique<gtk::GtkBackend>();
    }
    void TearDown() override {
        // Undoes what the language loop sets, so the next test starts in English with no forced
        // locale, whichever language ran last.
        MessageCatalog::SelectLanguage(kEnglish);
        unsetenv("LC_ALL");
    }

    gtk::DialogWindow& Show(CDialog& dialog) {
        gtk::DialogWindow& w = *backend->WindowOf(dialog);
        // Widgets are brought in line with their control objects before the window first appears.
        w.SyncAll();
        w.Window().present();
        return w;
    }
    // Runs the main loop until `done` holds; false after 10 s.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool held = false;
        // The inner predicate also stops the pump once the limit passes; `held` keeps the last
        // answer of `done`, so a timeout returns false.
        backend->PumpUntil([&] {
            held = done();
            return held || std::chrono::steady_clock::now() > limit;
        });
        return held;
    }
    // Lets layout and scrolling settle: two frames after the call.
    void Settle(Gtk::Window& window) {
        // The frame counter is read from the frame clock, which exists only once the window is
        // mapped.
        ASSERT_TRUE(PumpUntil([&] { return window.get_mapped() && window.get_frame_clock(); }));
        const int64_t start = window.get_frame_clock()->get_frame_counter();
        window.queue_draw();
        // A redraw is queued on every pass so frames keep coming even when nothing changes; two
        // frames after `start` means layout has been run at least once since the call.
        ASSERT_TRUE(PumpUntil([&] {
            window.queue_draw();
            return window.get_frame_clock()->get_frame_counter() >= start + 2;
        }));
    }
    // Controls whose caption does not fit: a static text cut short, or a button or check box
    // whose text pushes it past its rectangle onto another control or out of the dialog (a
    // control that grows into free space is widened by the least that fits, and is tidy).
    static std::vector<int> Clipped(CDialog& dialog, gtk::DialogWindow& w) {
        // Rectangles are half-open, so boxes that only share an edge do not meet: [0,10) and
        // [10,20) give 10 < 10, false.
        struct Box {
            int left, top, right, bottom;
            bool Meets(const Box& o) const {
                return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
            }
        };
        const gtk::BaseUnits& u = w.Units();
        // Position and height come from the template in dialog units; the width is passed in
        // pixels, so the same template can be tried at its own width or at a measured one.
        auto boxOf = [&u](const ControlTemplate& t, int width) {
            const int left = u.ToPixelsX(t.x);
            const int top = u.ToPixelsY(t.y);
            return Box{left, top, left + width, top + u.ToPixelsY(t.height)};
        };
        const int dialogWidth = u.ToPixelsX(dialog.Template()->width);
        std::vector<int> clipped;
        for (const auto& control : dialog.Controls()) {
            Gtk::Widget* widget = w.WidgetOf(control->GetDlgCtrlID());
            const ControlKind kind = control->Kind();
            // Only controls with a caption of their own are judged, and only when shown; editors,
            // bars and group boxes have no caption that could be cut.
            if (kind == ControlKind::Edit || kind == ControlKind::RichEdit ||
                kind == ControlKind::ProgressBar || kind == ControlKind::GroupBox || !widget ||
                !widget->get_visible() || control->GetWindowText().empty()) {
                continue;
            }
            // A label never grows, so the only sign that its text does not fit is that it is
            // ellipsized.
            if (auto* label = dynamic_cast<Gtk::Label*>(widget)) {
                if (label->get_layout()->is_ellipsized()) {
                    clipped.push_back(control->GetDlgCtrlID());
                }
                continue;
            }
            const ControlTemplate& t = control->Template();
            int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
            // Asks the widget for its minimum width with no height constraint; that is the least
            // width its text needs.
            widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline,
                            naturalBaseline);
            const Box asked = boxOf(t, u.ToPixelsX(t.width));
            // A widget wider than its template grows to the right by exactly its minimum width; a
            // narrower one keeps the template width.
            const Box shown = boxOf(t, std::max(minimum, u.ToPixelsX(t.width)));
            bool fits = shown.right <= dialogWidth;
            // An overlap counts only when it is new: the grown box meets a visible, non-group
            // control that the template box did not already meet, so overlaps laid out in the
            // template are not reported.
            for (const auto& other : dialog.Controls()) {
                const Box theirs = boxOf(other->Template(), u.ToPixelsX(other->Template().width));
                if (other.get() != control.get() && other->IsWindowVisible() &&
                    other->Kind() != ControlKind::GroupBox && shown.Meets(theirs) &&
                    !asked.Meets(theirs)) {
                    fits = false;
                }
            }
            if (!fits) {
                clipped.push_back(control->GetDlgCtrlID());
            }
        }
        return clipped;
    }
    void Shot(Gtk::Window& window, const std::string& name) {
        Settle(window);
        const std::string path = (shots / (name + ".png")).string();
        // Drawable once no layout is pending; a redraw is asked for when it was not.
        EXPECT_TRUE(PumpUntil([&] {
            if (gtk::SaveWidgetPng(window, path)) {
                return true;
            }
            window.queue_draw();
            return false;
        })) << path;
    }

    test::TempCard card;
    fs::path shots;
    // Members are destroyed in reverse order, so the backend goes before the card and the shots
    // path.
    std::unique_ptr<gtk::GtkBackend> backend;
};

// A main dialog whose jobs never start: the tests play the job's side.
class QuietMainDialog : public CKivraDlg {
  public:
    using CKivraDlg::CKivraDlg;

  protected:
    // Takes ownership of the job and deletes it at once, yet reports success, so the dialog
    // behaves as if a job had started while nothing runs.
    bool StartWorker(WorkerProc, UpdateJob* job) override {
        delete job;
        return true;
    }
};

TEST_F(GtkDialogsTest, EveryDialogAndMessageBoxInBothLanguages) {
    struct Box {
        const char* name;
        int messageId;
        unsigned type;
    };
    // One message box per kind: a plain one, one per icon, and a yes/no question.
    const Box boxes[] = {
        {"box-ok", msg::kCannotConnect, MB_OK},
        {"box-information", msg::kUpToDate, MB_ICONINFORMATION},
        {"box-warning", msg::kPolicyRefused, MB_ICONWARNING},
        {"box-error", msg::kRegistrationRequired, MB_ICONERROR},
        {"box-question", msg::kConfirmationPending, MB_YESNO | MB_ICONQUESTION},
    };
    for (auto [language, suffix] : {std::pair{kEnglish, "en"}, std::pair{kJapanese, "ja"}}) {
        SCOPED_TRACE(suffix);
        MessageCatalog::SelectLanguage(language);
        // The policy follows the user's locale, as the catalogue does at start-up.
        setenv("LC_ALL", language == kJapanese ? "ja_JP.UTF-8" : "C.UTF-8", 1);
        QuietMainDialog main(*backend);
        ASSERT_TRUE(main.Create());
        gtk::DialogWindow& mainWindow = Show(main);
        Shot(mainWindow.Window(), std::string("main-") + suffix);
        EXPECT_EQ(Clipped(main, mainWindow), std::vector<int>{}) << "every caption fits";

        // As a job leaves it: status lines, both bars and their labels.
        std::u16string status = MessageCatalog::GetText(msg::kConnecting);
        // Twelve lines after the first status line, more than the status box shows, so the shot
        // also shows where it is scrolled to.
        for (int i = 1; i <= 12; ++i) {
            status += u"\r\n" + Utf8ToUtf16("Downloading file: APP\\module" + std::to_string(i) +
                                            ".bin - 307200 bytes: OK");
        }
        main.GetDlgItem(IDC_STATUS)->SetWindowText(status);
        main.GetDlgItem(IDC_STATUS)->SetSel(-1, -1);
        main.GetDlgItem(IDC_STATUS)->ScrollCaret();
        for (int id : {IDC_COUNT_BAR, IDC_COUNT_LABEL, IDC_FILE_BAR, IDC_FILE_LABEL}) {
            main.GetDlgItem(id)->ShowWindow(true);
        }
        // With a range of 1 to 20, position 12 draws the count bar a little more than half full.
        main.GetDlgItem(IDC_COUNT_BAR)->SetRange(1, 20);
        main.GetDlgItem(IDC_COUNT_BAR)->SetPos(12);
        main.GetDlgItem(IDC_COUNT_LABEL)
            ->SetWindowText(u"12/20 " + std::u16string(MessageCatalog::GetText(msg::kFiles)));
        main.GetDlgItem(IDC_FILE_BAR)->SetPos(64);
        main.GetDlgItem(IDC_FILE_LABEL)->SetWindowText(u"region_eu.dat - 64% (1572864 B)");
        Shot(mainWindow.Window(), std::string("main-job-") + suffix);
        EXPECT_EQ(Clipped(main, mainWindow), std::vector<int>{});

        {
            CAgreeDialog agreement(*backend, &main);
            ASSERT_TRUE(agreement.Create());
            gtk::DialogWindow& w = Show(agreement);
            Shot(w.Window(), std::string("agreement-") + suffix);
            EXPECT_EQ(Clipped(agreement, w), std::vector<int>{});
        }
        {
            CRegDialog form(*backend, &main);
            ASSERT_TRUE(form.Create());
            gtk::DialogWindow& w = Show(form);
            Shot(w.Window(), std::string("registration-") + suffix);
            EXPECT_EQ(Clipped(form, w), std::vector<int>{});
        }
        {
            CWiFiSettingsDlg wifi(*backend, &main);
            wifi.serialNumber = "123456789";
            ASSERT_TRUE(wifi.Create());
            gtk::DialogWindow& w = Show(wifi);
            Shot(w.Window(), std::string("wifi-") + suffix);
            EXPECT_EQ(Clipped(wifi, w), std::vector<int>{});
        }
        // Each box asked from a job's thread, as the jobs ask: carried to this thread, where it
        // runs a loop of its own; the box is saved and answered from inside that loop.
        for (const Box& box : boxes) {
            // Masking with 0x0F keeps the button set and drops the icon, so only the yes/no box
            // counts as a question.
            const bool question = (box.type & 0x0F) == MB_YESNO;
            bool ownedByMain = false;
            int64_t firstFrame = -1;
            const std::string path =
                (shots / (std::string(box.name) + "-" + suffix + ".png")).string();
            bool saved = false;
            // Every 30 ms, until a box is active, mapped and has a frame clock, the timer simply
            // keeps running; from the first frame seen it waits two more frames, retries the save
            // until it works, records whether the box is transient for the main window, answers
            // it, and returns false to stop itself.
            auto player = Glib::signal_timeout().connect(
                [&] {
                    auto* shown = dynamic_cast<Gtk::Dialog*>(backend->ActiveBox());
                    if (!shown || !shown->get_mapped() || !shown->get_frame_clock()) {
                        return true;
                    }
                    const int64_t frame = shown->get_frame_clock()->get_frame_counter();
                    if (firstFrame < 0) {
                        firstFrame = frame;
                    }
                    if (frame < firstFrame + 2 || !gtk::SaveWidgetPng(*shown, path)) {
                        shown->queue_draw();
                        return true;
                    }
                    saved = true;
                    ownedByMain = shown->get_transient_for() == &mainWindow.Window();
                    shown->response(question ? Gtk::ResponseType::YES : Gtk::ResponseType::OK);
                    return false;
                },
                30);
            // The box is asked for from another thread, as a job asks; this thread keeps pumping
            // the main loop, which is where the box is shown and the timer answers it.
            auto answer = std::async(std::launch::async, [&] {
                return backend->MessageBox(&main, MessageCatalog::GetText(box.messageId), box.type);
            });
            const bool answered = PumpUntil([&] {
                return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            // Disconnected before any assertion can leave the loop body, since the timer captures
            // this iteration's locals by reference.
            player.disconnect();
            ASSERT_TRUE(answered) << box.name;
            EXPECT_TRUE(saved) << path;
            EXPECT_TRUE(ownedByMain) << box.name << " is owned by the window that asked";
            // A question answered YES returns IDYES; every other box answered OK returns IDOK.
            EXPECT_EQ(answer.get(), question ? IDYES : IDOK) << box.name;
        }
        // Closes the main dialog before the next language makes a new one.
        main.EndDialog(IDCANCEL);
    }
}

TEST_F(GtkDialogsTest, WidgetsShowWhatTheLogicSetAndTypingReachesTheLogic) {
    QuietMainDialog main(*backend);
    ASSERT_TRUE(main.Create());
    gtk::DialogWindow& w = Show(main);
    // A widget of another type gives null here, and the assertion below catches it.
    auto* serial = dynamic_cast<Gtk::Entry*>(w.WidgetOf(IDC_SERIAL));
    auto* password = dynamic_cast<Gtk::Entry*>(w.WidgetOf(IDC_PASSWORD));
    auto* notify = dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(IDC_NOTIFY));
    auto* countBar = dynamic_cast<Gtk::ProgressBar*>(w.WidgetOf(IDC_COUNT_BAR));
    auto* countLabel = dynamic_cast<Gtk::Label*>(w.WidgetOf(IDC_COUNT_LABEL));
    ASSERT_TRUE(serial && password && notify && countBar && countLabel);

    // As the dialog opened: the credentials, the ticked box, the hidden progress controls.
    EXPECT_EQ(serial->get_text(), "123456789");
    EXPECT_EQ(password->get_text(), "demo-pass");
    EXPECT_FALSE(password->get_visibility());
    // The mask shown by the entry is the one the control object holds.
    EXPECT_EQ(password->get_invisible_char(), main.GetDlgItem(IDC_PASSWORD)->GetPasswordChar());
    EXPECT_TRUE(notify->get_active());
    EXPECT_FALSE(w.WidgetOf(IDC_WIFI_SETTINGS)->get_visible());
    EXPECT_FALSE(countBar->get_visible());

    // The logic sets; the widgets show.
    main.GetDlgItem(IDC_COUNT_BAR)->ShowWindow(true);
    // A range of 1 to 11 with position 6 gives (6 − 1) / (11 − 1) = 0.5.
    main.GetDlgItem(IDC_COUNT_BAR)->SetRange(1, 11);
    main.GetDlgItem(IDC_COUNT_BAR)->SetPos(6);
    EXPECT_TRUE(countBar->get_visible());
    EXPECT_DOUBLE_EQ(countBar->get_fraction(), 0.5);
    // Position 40 lies past the upper end of 11, yet the fraction stops at 1.0.
    main.GetDlgItem(IDC_COUNT_BAR)->SetPos(40);
    EXPECT_DOUBLE_EQ(countBar->get_fraction(), 1.0) << "a position past the range is full";
    main.GetDlgItem(IDC_COUNT_LABEL)->SetWindowText(u"3/7 Files");
    EXPECT_EQ(countLabel->get_text(), "3/7 Files");
    main.GetDlgItem(IDC_NOTIFY)->SetCheck(BST_UNCHECKED);
    EXPECT_FALSE(notify->get_active());
    main.GetDlgItem(IDC_START_UPDATE)->EnableWindow(false);
    EXPECT_FALSE(w.WidgetOf(IDC_START_UPDATE)->get_sensitive());
    main.GetDlgItem(IDC_PASSWORD)->SetPasswordChar(u'*');
    EXPECT_EQ(password->get_invisible_char(), gunichar('*'));
    // Character 0 turns masking off entirely instead of showing a null character.
    main.GetDlgItem(IDC_PASSWORD)->SetPasswordChar(0);
    EXPECT_TRUE(password->get_visibility()) << "no masking character: the text in clear";
    main.GetDlgItem(IDC_SERIAL)->SetWindowText(u"\u30C6\u30B9\u30C8");  // テスト
    EXPECT_EQ(serial->get_text(), "テスト");

    // The user acts; the control objects learn it.
    serial->set_text("987654321");
    EXPECT_EQ(main.GetDlgItem(IDC_SERIAL)->GetWindowText(), u"987654321");
    notify->set_active(true);
    EXPECT_EQ(main.GetDlgItem(IDC_NOTIFY)->GetCheck(), BST_CHECKED);

    // Start update disables the job's controls; the widgets follow.
    main.GetDlgItem(IDC_START_UPDATE)->EnableWindow(true);
    // Activation does not disable the controls at once, so the loop is pumped until the button
    // reports it is insensitive.
    dynamic_cast<Gtk::Button*>(w.WidgetOf(IDC_START_UPDATE))->activate();
    // An activated button shows itself pressed for a moment before it clicks.
    ASSERT_TRUE(PumpUntil([&] { return !w.WidgetOf(IDC_START_UPDATE)->get_sensitive(); }));
    // While the job is running, none of these controls may be used.
    for (int id : {IDC_START_UPDATE, IDC_SERIAL, IDC_PASSWORD, IDC_NOTIFY, IDC_CHANGE_USER_INFO,
                   IDOK, IDC_DOWNLOAD_MANUAL}) {
        EXPECT_FALSE(w.WidgetOf(id)->get_sensitive()) << id;
    }
    main.EndDialog(IDCANCEL);
}

TEST_F(GtkDialogsTest, RadioGroupsAndTheMaskingCheckBoxOfTheWiFiDialog) {
    CWiFiSettingsDlg wifi(*backend);
    wifi.serialNumber = "123456789";
    ASSERT_TRUE(wifi.Create());
    gtk::DialogWindow& w = Show(wifi);
    auto* client = dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(wifi_dlg::IDC_CLIENT));
    auto* standalone =
        dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(wifi_dlg::IDC_STANDALONE));
    auto* wpa2 = dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(wifi_dlg::IDC_WPA2));
    auto* open = dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(wifi_dlg::IDC_OPEN));
    auto* show = dynamic_cast<Gtk::CheckButton*>(w.WidgetOf(wifi_dlg::IDC_SHOW_PASSWORD));
    auto* password = dynamic_cast<Gtk::Entry*>(w.WidgetOf(wifi_dlg::IDC_PASSWORD));
    ASSERT_TRUE(client && standalone && wpa2 && open && show && password);

    // Making Client active, as a click would, must clear Standalone in both the widget and the
    // control object, and enables the IP settings.
    client->set_active(true);  // a click on Client
    EXPECT_EQ(wifi.GetDlgItem(wifi_dlg::IDC_CLIENT)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(wifi.GetDlgItem(wifi_dlg::IDC_STANDALONE)->GetCheck(), BST_UNCHECKED);
    EXPECT_FALSE(standalone->get_active());
    EXPECT_TRUE(w.WidgetOf(wifi_dlg::IDC_IP_AUTOMATIC)->get_sensitive());

    // Choosing WPA2 clears Open but leaves the mode group as it was.
    wpa2->set_active(true);
    EXPECT_EQ(wifi.GetDlgItem(wifi_dlg::IDC_WPA2)->GetCheck(), BST_CHECKED);
    EXPECT_FALSE(open->get_active()) << "the security group is its own group";
    EXPECT_TRUE(client->get_active()) << "and leaves the mode group alone";

    // The masking check box toggles visibility; once it is unticked again, the entry masks with
    // the dialog's own password character.
    EXPECT_FALSE(password->get_visibility());
    show->set_active(true);
    EXPECT_TRUE(password->get_visibility()) << "Show password puts the text in clear";
    show->set_active(false);
    EXPECT_FALSE(password->get_visibility());
    EXPECT_EQ(password->get_invisible_char(), gunichar(wifi.passwordChar));
    wifi.EndDialog(IDCANCEL);
}

// Real key presses (XTEST through xdotool) on the window: Tab follows the template's order among
// the enabled, visible tab stops, round and back; Esc is Cancel.
TEST_F(GtkDialogsTest, KeyboardTabOrderAndEscape) {
    CWiFiSettingsDlg wifi(*backend);
    wifi.serialNumber = "123456789";
    ASSERT_TRUE(wifi.Create());
    gtk::DialogWindow& w = Show(wifi);
    Settle(w.Window());
    // xdotool runs on another thread so that this thread can keep pumping the main loop while the
    // keys arrive; it must exit with 0, and the window is settled before anything is checked.
    auto keys = [&](const std::string& names) {
        // Without a window manager the keyboard goes to the window under the pointer.
        const std::string command =
            "xdotool mousemove 20 20 key --delay 20 " + names + " >/dev/null 2>&1";
        auto done =
            std::async(std::launch::async, [command] { return std::system(command.c_str()); });
        EXPECT_TRUE(PumpUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(done.get(), 0) << command;
        Settle(w.Window());
    };
    // Maps the focus to a control id: the control whose focus widget is the focus itself or
    // contains it; 0 when no control has it.
    auto focused = [&]() -> int {
        Gtk::Widget* focus = w.Window().get_focus();
        for (const auto& control : wifi.Controls()) {
            Gtk::Widget* target = w.FocusWidgetOf(control->GetDlgCtrlID());
            if (focus && target && (focus == target || focus->is_ancestor(*target))) {
                return control->GetDlgCtrlID();
            }
        }
        return 0;
    };
    // No settings file: Standalone and Open security, so the IP address (1019), the password
    // (1003) and its check box (1021) are disabled and skipped.
    w.FocusWidgetOf(IDOK)->grab_focus();
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        keys("Tab");
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<int>{IDCANCEL, wifi_dlg::IDC_SSID,
                                       wifi_dlg::IDC_RESET, wifi_dlg::IDC_MAC, IDOK,
                                       IDCANCEL, wifi_dlg::IDC_SSID}));
    // Going back from SSID, two shift+Tabs pass Cancel and land on OK.
    keys("shift+Tab shift+Tab");
    EXPECT_EQ(focused(), IDOK);

    // Escape must close the dialog with IDCANCEL as its result.
    keys("Escape");
    EXPECT_FALSE(wifi.IsOpen());
    EXPECT_EQ(wifi.Result(), IDCANCEL);
}

TEST_F(GtkDialogsTest, StatusBoxEndsScrolledToItsLastLine) {
    QuietMainDialog main(*backend);
    ASSERT_TRUE(main.Create());
    gtk::DialogWindow& w = Show(main);
    CWnd& box = *main.GetDlgItem(IDC_STATUS);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w.WidgetOf(IDC_STATUS));
    ASSERT_TRUE(scroller);
    auto adjustment = scroller->get_vadjustment();

    // The text grows across three rounds of 40 lines, so each round must scroll further than the
    // last.
    std::u16string text = u"Connecting to server.. \r\n";
    for (int round = 0; round < 3; ++round) {
        // Appends as OnJobStatus makes them: the whole text, the caret to its end, scrolled.
        for (int i = 0; i < 40; ++i) {
            text += Utf8ToUtf16("Downloading file: Data\\file" + std::to_string(round * 40 + i) +
                                ".dat - 1024 bytes: OK\r\n");
        }
        box.SetWindowText(text);
        // The caret goes to the very end of the text, as when a status line is appended.
        box.SetSel(box.GetWindowTextLength(), box.GetWindowTextLength());
        box.ScrollCaret();
        Settle(w.Window());
        // The text must be taller than the view, or being at the bottom would prove nothing.
        ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "more than a page";
        // Scrolled to the end means the value is within a pixel of upper minus page size.
        EXPECT_NEAR(adjustment->get_value(), adjustment->get_upper() - adjustment->get_page_size(),
                    1.0)
            << "round " << round;
        auto buffer = w.BufferOf(IDC_STATUS);
        // The buffer's insert mark, where the caret sits, is at the end of the buffer.
        EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), buffer->end().get_offset());
    }
    main.EndDialog(IDCANCEL);
}

}  // namespace
}  // namespace kivra
