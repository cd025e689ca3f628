/*
 * Connects the dialog logic to GTK: it realises dialogs as DialogWindows, runs their modal loops,
 * shows message boxes and the save chooser, and delivers posted messages. Most entry points check
 * the calling thread and, off the UI thread, rerun themselves there through RunOnUiThread, which
 * queues a call and blocks until DeliverOne has run it. Posted messages and such calls share one
 * queue, guarded by mutex_ and drained one item per idle callback. Realise, Unrealise and RunModal
 * move to the UI thread before touching windows_, order_ and loops_. Once BeginClosing sets
 * closing_, modal requests return at once without showing anything.
 */
#include "ui/gtk/GtkBackend.h"

#include <giomm/appinfo.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/image.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>

#include <cstdio>
#include <filesystem>

#include "catalog/MessageCatalog.h"
#include "job/MessageBoxKinds.h"
#include "platform/Text.h"
#include "res/Version.h"
#include "ui/CDialog.h"
#include "ui/gtk/DialogWindow.h"

namespace kivra::gtk {

namespace {

constexpr uint16_t kJapanese = 1041;

// The toolkit's own words on message boxes and the save dialog, in the interface's language
// whatever locales the machine has installed.
struct ToolkitTexts {
    const char* ok;
    const char* yes;
    const char* no;
    const char* cancel;
    const char* save;
    const char* saveAs;
    const char* pdfFilter;
};
constexpr ToolkitTexts kEnglish = {
    "_OK", "_Yes", "_No", "_Cancel", "_Save", "Save As", "PDF Document (*.pdf)"};
// The Japanese set puts the access key in parentheses after the word; its OK and Cancel have none.
constexpr ToolkitTexts kJapaneseTexts = {
    "OK",       "はい(_Y)",         "いいえ(_N)",          "キャンセル",
    "保存(_S)", "名前を付けて保存", "PDF Document (*.pdf)"};

// Any language id other than kJapanese gets the English words.
const ToolkitTexts& Texts() {
    return MessageCatalog::LanguageId() == kJapanese ? kJapaneseTexts : kEnglish;
}

// The icon a box's type asks for; none for a plain MB_OK.
const char* IconOf(unsigned type) {
    // Only the bits under the 0xF0 mask are compared with the MB_ICON constants, so the button
    // bits do not affect the choice; an unmatched value gives no icon.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return "dialog-error-symbolic";
        case MB_ICONQUESTION:
            return "dialog-question-symbolic";
        case MB_ICONWARNING:
            return "dialog-warning-symbolic";
        case MB_ICONINFORMATION:
            return "dialog-information-symbolic";
        default:
            return nullptr;
    }
}

// A style class that colours the icon: error and warning have their own, and every other icon gets
// accent.
const char* IconClassOf(unsigned type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return "error";
        case MB_ICONWARNING:
            return "warning";
        default:
            return "accent";
    }
}

}  // namespace

bool InitialiseGtk(std::string& why) {
    // The C library's locale stays "C": the logic formats and parses numbers itself, and the
    // interface's language comes from the catalogue.
    gtk_disable_setlocale();
    if (!gtk_init_check()) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // why names the display that failed: WAYLAND_DISPLAY when set and non-empty, else DISPLAY,
        // else "(none)".
        why = std::string("cannot open the display ") + (wayland && *wayland ? wayland
                                                         : display           ? display
                                                                             : "(none)");
        return false;
    }
    // gtkmm's wrappers are set up by hand because GTK is started here with gtk_init_check rather
    // than through a Gtk::Application.
    Gtk::init_gtkmm_internals();
    return true;
}

// The constructing thread becomes the UI thread that OnUiThread compares against.
GtkBackend::GtkBackend() : uiThread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
    // The pending idle source is removed so DeliverOne does not run on a destroyed backend; queued
    // items are dropped undelivered.
    std::lock_guard lock(mutex_);
    if (idleSource_ != 0) {
        g_source_remove(idleSource_);
        idleSource_ = 0;
    }
    queue_.clear();
    windows_.clear();
}

DialogWindow* GtkBackend::WindowOf(const CDialog& dialog) const {
    auto it = windows_.find(&dialog);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Returned by copy, in realisation order.
std::vector<CDialog*> GtkBackend::OpenDialogs() const {
    return order_;
}

Gtk::Window* GtkBackend::OwnerWindow(CDialog* owner) const {
    DialogWindow* w = owner ? WindowOf(*owner) : nullptr;
    return w ? &w->Window() : nullptr;
}

// Off the UI thread, the caller blocks until the UI thread has realised the dialog. A dialog whose
// parent has a window becomes modal and transient for it; a dialog without one stands alone.
void GtkBackend::Realise(CDialog& dialog) {
    if (!OnUiThread()) {
        RunOnUiThread([&] { Realise(dialog); });
        return;
    }
    auto window = std::make_unique<DialogWindow>(dialog);
    if (Gtk::Window* parent = OwnerWindow(dialog.Parent())) {
        window->Window().set_transient_for(*parent);
        window->Window().set_modal(true);
    }
    windows_[&dialog] = std::move(window);
    order_.push_back(&dialog);
}

void GtkBackend::Unrealise(CDialog& dialog) {
    if (!OnUiThread()) {
        RunOnUiThread([&] { Unrealise(dialog); });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Queued messages for the dialog are dropped, so DeliverOne does not dispatch to it after
        // its window is gone.
        std::erase_if(queue_, [&dialog](const Item& i) { return i.target == &dialog; });
    }
    std::erase(order_, &dialog);
    windows_.erase(&dialog);
}

void GtkBackend::ControlChanged(CDialog& dialog, CWnd& control) {
    if (!OnUiThread()) {
        RunOnUiThread([&] { ControlChanged(dialog, control); });
        return;
    }
    // A change to a dialog with no window is ignored.
    if (DialogWindow* w = WindowOf(dialog)) {
        w->Sync(control);
    }
}

int GtkBackend::RunModal(CDialog& dialog) {
    if (!OnUiThread()) {
        int result = IDCANCEL;
        RunOnUiThread([&] { result = RunModal(dialog); });
        return result;
    }
    DialogWindow* w = WindowOf(dialog);
    // Without a window, or once closing has begun, the dialog is ended with IDCANCEL and its
    // result returned at once.
    if (!w || closing_) {
        dialog.EndDialog(IDCANCEL);
        return dialog.Result();
    }
    // Mirrored before present, so the window first appears with the logic's state.
    w->SyncAll();
    w->Window().present();
    w->FocusInitialControl();
    auto loop = Glib::MainLoop::create();
    loops_[&dialog] = loop;
    // A quit while the dialog is still open just runs the loop again; only the dialog's end lets
    // this return.
    while (dialog.IsOpen()) {
        loop->run();
    }
    loops_.erase(&dialog);
    // Hidden, not destroyed; the window lives until Unrealise.
    w->Window().set_visible(false);
    return dialog.Result();
}

void GtkBackend::EndModal(CDialog& dialog) {
    if (!OnUiThread()) {
        RunOnUiThread([&] { EndModal(dialog); });
        return;
    }
    // Ending a dialog that has no running loop does nothing.
    if (auto it = loops_.find(&dialog); it != loops_.end()) {
        it->second->quit();
    }
}

void GtkBackend::Schedule() {
    // At most one idle source is pending, tracked by idleSource_; every caller holds mutex_.
    if (idleSource_ == 0) {
        // Below input and repainting, so a busy job never freezes the window.
        idleSource_ =
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkBackend::DeliverOne, this, nullptr);
    }
}

// Takes one item under the lock and runs it with the lock released, so its handler may post more
// items or open a modal loop.
int GtkBackend::DeliverOne(void* self) {
    auto* backend = static_cast<GtkBackend*>(self);
    Item item;
    {
        std::lock_guard lock(backend->mutex_);
        // A fresh source for what remains, so a modal loop opened by this item's handler still
        // delivers the messages behind it.
        backend->idleSource_ = 0;
        if (backend->queue_.empty()) {
            return G_SOURCE_REMOVE;
        }
        item = backend->queue_.front();
        backend->queue_.pop_front();
        if (!backend->queue_.empty()) {
            backend->Schedule();
        }
    }
    if (item.call) {
        (*item.call)();
        std::lock_guard lock(backend->mutex_);
        *item.done = true;
        backend->callDone_.notify_all();
    } else {
        item.target->Dispatch(item.message, item.wParam, item.lParam);
    }
    // This source always ends here; Schedule made a new one if items remain.
    return G_SOURCE_REMOVE;
}

// Callable from any thread, since only the queue and the idle source are touched, under mutex_.
void GtkBackend::Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Item{&dialog, message, wParam, lParam, nullptr, nullptr});
    Schedule();
}

// Blocks the caller until the UI thread has run call; the wait's predicate guards against spurious
// wake-ups. On the UI thread, call runs directly.
void GtkBackend::RunOnUiThread(const std::function<void()>& call) {
    if (OnUiThread()) {
        call();
        return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    queue_.push_back(Item{nullptr, 0, 0, 0, &call, &done});
    Schedule();
    callDone_.wait(lock, [&done] { return done; });
}

// An open box is answered with DELETE_EVENT, so its RunBox returns: no for a question, OK
// otherwise. Every dialog window is then hidden and every modal loop quit.
void GtkBackend::BeginClosing() {
    closing_ = true;
    if (activeBox_) {
        if (auto* box = dynamic_cast<Gtk::Dialog*>(activeBox_)) {
            box->response(Gtk::ResponseType::DELETE_EVENT);
        }
    }
    for (auto& [dialog, window] : windows_) {
        window->Window().set_visible(false);
    }
    for (auto& [dialog, loop] : loops_) {
        loop->quit();
    }
}

void GtkBackend::PumpUntil(const std::function<bool()>& done) {
    // A tick, so that a condition changed by another thread is seen without an event.
    auto tick = Glib::signal_timeout().connect([] { return true; }, 50);
    // done is checked after each iteration, on the calling thread; the timeout keeps the blocking
    // iteration from waiting on an idle context.
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    tick.disconnect();
}

int GtkBackend::RunBox(Gtk::Dialog& box) {
    auto loop = Glib::MainLoop::create();
    // Stays DELETE_EVENT until the box emits a response.
    int response = GTK_RESPONSE_DELETE_EVENT;
    auto connection = box.signal_response().connect([&](int r) {
        response = r;
        loop->quit();
    });
    // The previous box is saved and restored, so with nested boxes BeginClosing answers the
    // innermost.
    Gtk::Window* previous = activeBox_;
    activeBox_ = &box;
    box.present();
    loop->run();
    activeBox_ = previous;
    connection.disconnect();
    box.set_visible(false);
    return response;
}

int GtkBackend::MessageBox(CDialog* owner, const std::u16string& text, unsigned type) {
    if (!OnUiThread()) {
        int answer = IDCANCEL;
        RunOnUiThread([&] { answer = MessageBox(owner, text, type); });
        return answer;
    }
    // Only type bits under the 0x0F mask equal to MB_YESNO make a question; any other type shows a
    // single OK.
    const bool question = (type & 0x0F) == MB_YESNO;
    // After BeginClosing, a question answers no and any other box OK, without showing anything.
    if (closing_) {
        return question ? IDNO : IDOK;
    }
    // GTK 4's message dialog has no icon: a plain dialog with the type's icon beside the text.
    Gtk::Dialog box;
    box.set_modal(true);
    box.set_resizable(false);
    box.set_title(Utf16ToUtf8(kProgramName));
    box.add_css_class("kivra-message-box");
    if (Gtk::Window* parent = OwnerWindow(owner)) {
        box.set_transient_for(*parent);
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    row->set_margin(18);
    if (const char* icon = IconOf(type)) {
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(icon);
        image->set_pixel_size(32);
        image->set_valign(Gtk::Align::START);
        image->add_css_class(IconClassOf(type));
        row->append(*image);
    }
    // CRs are dropped, so CR LF line breaks reach the label as single LFs.
    std::u16string plain;
    for (char16_t c : text) {
        if (c != u'\r') {
            plain.push_back(c);
        }
    }
    auto* label = Gtk::make_managed<Gtk::Label>(Utf16ToUtf8(plain));
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_max_width_chars(60);
    label->set_xalign(0);
    label->set_valign(Gtk::Align::CENTER);
    row->append(*label);
    box.get_content_area()->append(*row);
    const ToolkitTexts& words = Texts();
    if (question) {
        box.add_button(words.yes, Gtk::ResponseType::YES);
        box.add_button(words.no, Gtk::ResponseType::NO);
        box.set_default_response(Gtk::ResponseType::YES);  // the first button, as on the desktop
    } else {
        box.add_button(words.ok, Gtk::ResponseType::OK);
        box.set_default_response(Gtk::ResponseType::OK);
    }
    if (auto* first = box.get_widget_for_response(question ? Gtk::ResponseType::YES
                                                           : Gtk::ResponseType::OK)) {
        // The focus starts on the first button.
        first->grab_focus();
    }
    const int response = RunBox(box);
    if (question) {
        // Any response but YES, including DELETE_EVENT from closing the box, counts as no.
        return response == GTK_RESPONSE_YES ? IDYES : IDNO;
    }
    return IDOK;
}

// Returns the chosen path, or nullopt when the chooser is cancelled, when closing has begun, or
// when the chosen file has no local path.
std::optional<std::string> GtkBackend::RunSaveDialog(const std::u16string& proposedName) {
    if (!OnUiThread()) {
        std::optional<std::string> path;
        RunOnUiThread([&] { path = RunSaveDialog(proposedName); });
        return path;
    }
    if (closing_) {
        return std::nullopt;
    }
    const ToolkitTexts& words = Texts();
    Gtk::FileChooserDialog chooser(words.saveAs, Gtk::FileChooser::Action::SAVE);
    chooser.set_modal(true);
    chooser.add_button(words.cancel, Gtk::ResponseType::CANCEL);
    chooser.add_button(words.save, Gtk::ResponseType::ACCEPT);
    chooser.set_default_response(Gtk::ResponseType::ACCEPT);
    auto filter = Gtk::FileFilter::create();
    filter->set_name(words.pdfFilter);
    filter->add_pattern("*.pdf");
    filter->add_pattern("*.PDF");
    chooser.add_filter(filter);
    chooser.set_filter(filter);
    std::error_code ec;
    // Starts in the process's current directory when it can be read, else in GTK's default folder.
    const auto here = std::filesystem::current_path(ec);
    if (!ec) {
        chooser.set_current_folder(Gio::File::create_for_path(here.string()));
    }
    chooser.set_current_name(Utf16ToUtf8(proposedName));
    // GTK asks before replacing an existing file; the process's current directory stays.
    if (RunBox(chooser) != GTK_RESPONSE_ACCEPT) {
        return std::nullopt;
    }
    auto file = chooser.get_file();
    if (!file || file->get_path().empty()) {
        return std::nullopt;
    }
    return file->get_path();
}

void GtkBackend::OpenDocument(const std::string& path) {
    if (!OnUiThread()) {
        RunOnUiThread([&] { OpenDocument(path); });
        return;
    }
    try {
        // The file's URI goes to the desktop's default application; a failure is reported on
        // stderr and not returned.
        Gio::AppInfo::launch_default_for_uri(Gio::File::create_for_path(path)->get_uri());
    } catch (const Glib::Error& e) {
        // Like the desktop's "open" verb, a missing viewer is not the job's failure.
        std::fprintf(stderr, "UPDATE: cannot open %s: %s\n", path.c_str(), e.what());
    }
}

}  // namespace kivra::gtk
