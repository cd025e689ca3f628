/*
 * Reads the commands of the script file named by KIVRA_GTK_SCRIPT and plays them from a 30 ms GLib
 * timeout on the main loop. On each tick the current command is retried until Run reports success;
 * the command then advances and its clock and shot frame are reset. A command that fails for
 * longer than the limit prints its line and its last problem, then exits. Commands find their
 * targets through the backend: dialogs through OpenDialogs and WindowOf, boxes through ActiveBox,
 * and controls through DialogWindow::WidgetOf.
 */
#include "ui/gtk/TestScript.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <giomm/file.h>

#include "platform/Text.h"
#include "ui/CDialog.h"
#include "ui/gtk/DialogWindow.h"
#include "ui/gtk/GtkBackend.h"
#include "ui/gtk/Snapshot.h"

namespace kivra::gtk {

namespace {

// Measured from the moment a command became current; sleep counts from the same start.
constexpr auto kCommandTimeLimit = std::chrono::seconds(60);

// One parsed script line; its line number is kept only for the failure message.
struct Command {
    int line = 0;
    std::string verb;
    std::string word;  // the first argument
    std::string rest;  // what follows it
};

class TestScript {
  public:
    TestScript(GtkBackend& backend, std::vector<Command> commands)
        : backend_(backend), commands_(std::move(commands)) {}

    void Start() {
        started_ = std::chrono::steady_clock::now();
        // The timeout lasts while Tick returns true; it captures `this`, which is never deleted.
        Glib::signal_timeout().connect([this] { return Tick(); }, 30);
    }

  private:
    bool Tick() {
        // With an empty script the first tick removes the timer.
        if (next_ >= commands_.size()) {
            return false;
        }
        const Command& c = commands_[next_];
        std::string problem;
        if (Run(c, problem)) {
            ++next_;
            started_ = std::chrono::steady_clock::now();
            shotFrame_ = -1;
            // After the last command the timer is removed, but the process keeps running.
            return next_ < commands_.size();
        }
        // A failure is not an error until the time limit has passed; until then the command is
        // tried again on the next tick, and the message carries the problem Run last set.
        if (std::chrono::steady_clock::now() - started_ > kCommandTimeLimit) {
            std::fprintf(stderr, "UPDATE: test script line %d (%s): %s\n", c.line, c.verb.c_str(),
                         problem.c_str());
            // Flushed first because std::_Exit ends the process without running handlers and need
            // not flush open streams.
            std::fflush(stderr);
            std::_Exit(3);
        }
        return true;
    }

    // The dialog on screen acted on: the one `wait` named while it shows, else the last shown.
    CDialog* Current() {
        // With dialogs A and B both visible, A is returned when `wait` named it; if A is hidden,
        // the last visible one in realisation order, B, is returned.
        CDialog* found = nullptr;
        for (CDialog* d : backend_.OpenDialogs()) {
            DialogWindow* w = backend_.WindowOf(*d);
            if (w && w->Window().get_visible()) {
                if (d == current_) {
                    return d;
                }
                found = d;
            }
        }
        return found;
    }

    bool Run(const Command& c, std::string& problem) {
        if (c.verb == "sleep") {
            // Set ahead of time for the failure message: a sleep longer than the 60 s limit ends
            // the process with "sleeping". A non-numeric count reads as 0 and passes at once.
            problem = "sleeping";
            return std::chrono::steady_clock::now() - started_ >=
                   std::chrono::milliseconds(std::atoi(c.word.c_str()));
        }
        if (c.verb == "wait") {
            const int templateId = std::atoi(c.word.c_str());
            for (CDialog* d : backend_.OpenDialogs()) {
                DialogWindow* w = backend_.WindowOf(*d);
                // A dialog does not count as on screen while a message box or save dialog is up.
                if (d->TemplateId() == templateId && w && w->Window().get_visible() &&
                    !backend_.ActiveBox()) {
                    // Remembered so that later commands act on this dialog for as long as it stays
                    // visible.
                    current_ = d;
                    return true;
                }
            }
            problem = "no dialog " + c.word + " on screen";
            return false;
        }
        if (c.verb == "replace") {
            // The chooser's own question before it replaces a file.
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* question = nullptr;
            // Of the visible message dialogs among the toplevels, the last one in the list is
            // answered.
            for (GList* w = windows; w; w = w->next) {
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    question = GTK_WIDGET(w->data);
                }
            }
            g_list_free(windows);
            if (!question) {
                problem = "no question about replacing a file on screen";
                return false;
            }
            gtk_dialog_response(GTK_DIALOG(question),
                                c.word == "yes" ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
            return true;
        }
        if (c.verb == "box") {
            problem = "no message box on screen";
            // Only tests for presence; nothing is answered.
            return backend_.ActiveBox() && backend_.ActiveBox()->get_visible();
        }
        if (c.verb == "answer" || c.verb == "save") {
            auto* box = dynamic_cast<Gtk::Dialog*>(backend_.ActiveBox());
            if (!box || !box->get_visible()) {
                problem = "no message box on screen";
                return false;
            }
            if (c.verb == "save") {
                auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(box);
                if (!chooser) {
                    problem = "no save dialog on screen";
                    return false;
                }
                // The path is rejoined with a space, so "save /tmp/my file.pdf" gives word
                // "/tmp/my" and rest "file.pdf", and so "/tmp/my file.pdf".
                const std::filesystem::path path(c.rest.empty() ? c.word : c.word + " " + c.rest);
                chooser->set_current_folder(
                    Gio::File::create_for_path(path.parent_path().string()));
                chooser->set_current_name(path.filename().string());
                // Its Save button, so that the chooser asks before replacing a file.
                if (Gtk::Widget* save =
                        chooser->get_widget_for_response(Gtk::ResponseType::ACCEPT)) {
                    save->activate();
                }
                return true;
            }
            // "yes" and "no" map to YES and NO; any other word accepts a file chooser and answers
            // OK to a message box.
            box->response(c.word == "yes"                              ? Gtk::ResponseType::YES
                          : c.word == "no"                             ? Gtk::ResponseType::NO
                          : dynamic_cast<Gtk::FileChooserDialog*>(box) ? Gtk::ResponseType::ACCEPT
                                                                       : Gtk::ResponseType::OK);
            return true;
        }
        if (c.verb == "shot") {
            // A box is preferred because it is modal over the dialog behind it.
            Gtk::Window* target = backend_.ActiveBox();
            if (!target) {
                CDialog* d = Current();
                // Current only returns dialogs that have a window, so WindowOf is not null here.
                target = d ? &backend_.WindowOf(*d)->Window() : nullptr;
            }
            if (!target || !target->get_visible() || target->get_width() <= 0) {
                problem = "nothing on screen to save";
                return false;
            }
            // Sizes and scrolling settle a frame or two after mapping or a change.
            auto clock = target->get_frame_clock();
            if (!target->get_mapped() || !clock) {
                problem = "not drawn yet";
                return false;
            }
            if (shotFrame_ < 0) {
                // The frame counter at the first attempt; it is reset to -1 when a command
                // completes.
                shotFrame_ = clock->get_frame_counter();
            }
            // Waits for two more frames: first seen at frame 100, the shot is taken at frame 102
            // or later.
            if (clock->get_frame_counter() < shotFrame_ + 2) {
                // Asks for a frame so that the counter advances even when nothing on screen
                // changes.
                target->queue_draw();
                problem = "settling";
                return false;
            }
            const char* dir = std::getenv("KIVRA_GTK_SHOTS");
            // Without KIVRA_GTK_SHOTS, "shot main" writes "./main.png".
            const std::string path = std::string(dir ? dir : ".") + "/" + c.word + ".png";
            if (!SaveWidgetPng(*target, path)) {
                target->queue_draw();
                problem = "cannot draw the window or save " + path;
                return false;
            }
            return true;
        }
        CDialog* dialog = Current();
        // Dialog commands wait while a box is up, because the box is modal over the dialog.
        if (!dialog || backend_.ActiveBox()) {
            problem = "no dialog to act on";
            return false;
        }
        DialogWindow& w = *backend_.WindowOf(*dialog);
        if (c.verb == "close") {
            w.Window().close();
            return true;
        }
        // A non-numeric ID reads as 0.
        const int id = std::atoi(c.word.c_str());
        if (c.verb == "expect") {
            const CWnd* control = dialog->GetDlgItem(id);
            problem = "control " + c.word + " does not show \"" + c.rest + "\"";
            // A substring match on the UTF-8 text; an empty TEXT matches any existing control.
            return control &&
                   Utf16ToUtf8(control->GetWindowText()).find(c.rest) != std::string::npos;
        }
        Gtk::Widget* widget = w.WidgetOf(id);
        if (!widget) {
            problem = "no control " + c.word;
            return false;
        }
        // A hidden or disabled control is waited for, as a user could not act on it either.
        if (!widget->get_visible() || !widget->is_sensitive()) {
            problem = "control " + c.word + " is hidden or disabled";
            return false;
        }
        if (c.verb == "click") {
            // Check and radio buttons are tested first and set directly: a radio click always
            // selects it, while a check box toggles.
            if (auto* check = dynamic_cast<Gtk::CheckButton*>(widget)) {
                const bool radio = dialog->GetDlgItem(id)->Kind() == ControlKind::RadioButton;
                check->set_active(radio ? true : !check->get_active());
            } else if (auto* button = dynamic_cast<Gtk::Button*>(widget)) {
                button->activate();
            } else {
                problem = "control " + c.word + " is not clickable";
                return false;
            }
            return true;
        }
        if (c.verb == "type") {
            if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) {
                // Replaces the whole text in one step, as the command describes.
                entry->set_text(c.rest);
                return true;
            }
            problem = "control " + c.word + " is no single-line edit";
            return false;
        }
        // An unknown verb fails on every tick, so it ends the process at the time limit.
        problem = "unknown command";
        return false;
    }

    GtkBackend& backend_;
    std::vector<Command> commands_;
    size_t next_ = 0;
    CDialog* current_ = nullptr;
    int64_t shotFrame_ = -1;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

void StartTestScriptFromEnvironment(GtkBackend& backend) {
    const char* path = std::getenv("KIVRA_GTK_SCRIPT");
    if (!path || !*path) {
        return;
    }
    // A file that cannot be opened yields no commands, and the timer stops on its first tick.
    std::ifstream in(path);
    std::vector<Command> commands;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::istringstream words(text);
        Command c;
        c.line = line;
        // Blank lines and lines whose first word starts with # are skipped, but they still count
        // toward line numbers.
        if (!(words >> c.verb) || c.verb.starts_with("#")) {
            continue;
        }
        words >> c.word;
        std::getline(words, c.rest);
        // Only the single separating space is removed: "type 1003 hello world" gives word "1003"
        // and rest "hello world", with any further spaces kept.
        if (!c.rest.empty() && c.rest.front() == ' ') {
            c.rest.erase(0, 1);
        }
        commands.push_back(std::move(c));
    }
    // Lives as long as the process, like the window it drives.
    (new TestScript(backend, std::move(commands)))->Start();
}

}  // namespace kivra::gtk
