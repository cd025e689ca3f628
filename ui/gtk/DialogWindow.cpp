/*
 * Builds a GTK window for a dialog from its template and keeps its widgets and the dialog's
 * control objects in step. Build lays out one Control record per control in a fixed container, at
 * pixel positions from the measured base units. It then links radio groups and installs a
 * capture-phase key handler and a close handler. The logic's changes arrive through Sync or
 * SyncAll, which copy state and text into the widgets with updating_ set so the widgets' own
 * signals do not echo back. User edits and clicks run the other way through PushFromWidget and the
 * dialog's Click, PressEnter and PressEscape. Text boxes convert between the control's CR LF text
 * and the view's bare line feeds, and map caret offsets across that difference.
 */
#include "ui/gtk/DialogWindow.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <set>

#include "platform/Text.h"
#include "ui/CDialog.h"
#include "ui/CWnd.h"
#include "ui/gtk/RichText.h"

namespace kivra::gtk {

namespace {

// Adwaita's minimum sizes are larger than the rectangles dialog units give: trimmed so that a
// control fits the rectangle of its template.
constexpr char kTrimCss[] =
    ".kivra-dialog button, .kivra-dialog entry { min-height: 0; padding-top: 1px; "
    "padding-bottom: 1px; }\n"
    ".kivra-dialog button { padding-left: 4px; padding-right: 4px; }\n"
    ".kivra-dialog checkbutton { min-height: 0; padding-top: 0; padding-bottom: 0; "
    "padding-left: 3px; }\n"
    ".kivra-dialog .kivra-group-caption { background-color: @window_bg_color; padding: 0 2px; }\n"
    ".kivra-dialog checkbutton check, .kivra-dialog checkbutton radio { margin: 0 4px 0 0; "
    "min-width: 12px; min-height: 12px; }\n"
    ".kivra-dialog progressbar trough, .kivra-dialog progressbar progress { min-height: 0; }\n"
    ".kivra-dialog progressbar > trough { min-width: 0; }\n";

// One style provider per dialog font, shared by every dialog that uses it.
void EnsureFontCss(const std::string& cssClass, const Pango::FontDescription& font) {
    // Both statics live for the whole process: the trim sheet is added once, and each font class
    // gets its provider only the first time a dialog asks for it, so reopening a dialog adds
    // nothing.
    static std::set<std::string> installed;
    static bool trimmed = false;
    // Providers go on the default display and so reach every window on it; the rules are scoped by
    // the kivra-dialog and font classes.
    auto display = Gdk::Display::get_default();
    if (!trimmed) {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(kTrimCss);
        Gtk::StyleContext::add_provider_for_display(display, provider,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        trimmed = true;
    }
    // insert reports true only for a class not seen before. The rule covers the element with the
    // class and all its descendants, so every widget inside the window draws in the measured font:
    // kivra-font-8 yields ".kivra-font-8, .kivra-font-8 * { ... }".
    if (installed.insert(cssClass).second) {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("." + cssClass + ", ." + cssClass + " * { " + FontCss(font) +
                                 " }");
        Gtk::StyleContext::add_provider_for_display(display, provider,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

// Multi-line edits keep CR LF in their text; the view shows plain line feeds.
std::string ForView(std::u16string_view text) {
    // A CR is dropped only when an LF follows it, so a lone CR stays: u"a\r\nb\r" becomes
    // "a\nb\r".
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return Utf16ToUtf8(out);
}

// Each LF gets a CR in front: "a\nb" becomes "a\r\nb". This undoes ForView for text whose CRs all
// precede LFs.
std::u16string FromView(const Glib::ustring& text) {
    std::u16string out;
    for (char16_t c : Utf8ToUtf16(text.raw())) {
        if (c == u'\n') {
            out.push_back(u'\r');
        }
        out.push_back(c);
    }
    return out;
}

// Characters (code points) in the first `units` UTF-16 units of `text`.
int CharOffset(std::u16string_view text, int units) {
    int chars = 0;
    // units is clamped to 0..size, so a negative offset counts nothing and one past the end counts
    // the whole text. Example: "x😀y" with units 3 is x plus a surrogate pair, 2 characters, the
    // kind of offset a GTK text buffer uses.
    const size_t end = std::min<size_t>(static_cast<size_t>(std::max(units, 0)), text.size());
    for (size_t i = 0; i < end; ++i) {
        if ((text[i] & 0xFC00) != 0xDC00) {  // a trailing surrogate belongs to the char before
            ++chars;
        }
    }
    return chars;
}

// The same count over the view's text, which has no CR before its LFs.
int ViewOffset(std::u16string_view text, int units) {
    // Each CR LF pair that starts before the end costs one, since the view keeps only the LF.
    // Example: "a\r\nb" with units 4 counts 4 characters less one pair, giving 3, the end of
    // "a\nb". An offset between a CR and its LF lands before the LF.
    int offset = CharOffset(text, units);
    const size_t end = std::min<size_t>(static_cast<size_t>(std::max(units, 0)), text.size());
    for (size_t i = 0; i + 1 < text.size() && i < end; ++i) {
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            --offset;
        }
    }
    return offset;
}

// A rich edit is always a text view; a plain edit is one only with the multi-line style, and
// otherwise becomes a one-line entry.
bool IsTextBox(const CWnd& c) {
    return c.Kind() == ControlKind::RichEdit ||
           (c.Kind() == ControlKind::Edit && c.HasStyle(ControlStyle::MultiLine));
}

}  // namespace

// "&&" becomes one literal '&', a lone '&' becomes GTK's '_' marker, and a literal '_' is doubled
// so GTK shows it. Example: "Save && _Quit &Now" becomes "Save & __Quit _Now".
std::string MnemonicLabel(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out.push_back(u'&');
                ++i;
            } else {
                out.push_back(u'_');
            }
        } else if (text[i] == u'_') {
            out += u"__";
        } else {
            out.push_back(text[i]);
        }
    }
    return Utf16ToUtf8(out);
}

DialogWindow::DialogWindow(CDialog& dialog)
    : dialog_(dialog), window_(std::make_unique<Gtk::Window>()) {
    // The window exists before Build runs, because Build styles it and MakeControl registers the
    // default button on it.
    Build();
}

DialogWindow::~DialogWindow() {
    updating_ = true;  // nothing the teardown emits reaches the dialog
    // Destroyed explicitly while controls_ is still alive, since members would otherwise be
    // destroyed in reverse order, controls_ before window_.
    window_.reset();
}

void DialogWindow::Build() {
    // The template is dereferenced without a check, so a dialog must have one before its window is
    // built.
    const DialogTemplate& tpl = *dialog_.Template();
    const Pango::FontDescription font = DialogFont(tpl.fontName, tpl.fontSize);
    const std::string fontClass = "kivra-font-" + std::to_string(tpl.fontSize);
    EnsureFontCss(fontClass, font);

    Gtk::Window& w = *window_;
    w.add_css_class("kivra-dialog");
    w.add_css_class(fontClass);
    w.set_resizable(false);
    // No system menu, no close box (the main dialog): the title bar offers no close button.
    w.set_deletable((tpl.style & DialogStyle::SysMenu) != 0);
    // The window's Pango context supplies the screen resolution; these base units then scale every
    // template rectangle below.
    units_ = MeasureBaseUnits(w, font);

    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    // Example with base units 8 and 16: a 200 by 100 unit template gives (200*8+2)/4 = 400 by
    // (100*16+4)/8 = 200 pixels.
    fixed->set_size_request(units_.ToPixelsX(tpl.width), units_.ToPixelsY(tpl.height));
    w.set_child(*fixed);

    // Records are kept in template order, which is the tab order MoveFocus follows. The vector may
    // reallocate as it grows, so signal handlers capture the CWnd and look their record up with
    // Find rather than holding a Control pointer.
    for (const auto& cwnd : dialog_.Controls()) {
        controls_.push_back(MakeControl(*cwnd));
        Control& c = controls_.back();
        const ControlTemplate& t = cwnd->Template();
        const int x = units_.ToPixelsX(t.x);
        const int y = units_.ToPixelsY(t.y);
        const int width = units_.ToPixelsX(t.width);
        const int height = units_.ToPixelsY(t.height);
        if (c.caption) {
            // As the dialog manager draws a group box: the border half a text line down, the
            // caption over it.
            const int half = units_.y / 2;
            // Example with units 8 and 16, half = 8: a box at y = 10 units, 50 high, gets its
            // frame at 20 + 8 = 28 pixels and 100 - 8 = 92 high, and its caption at y = 20,
            // (3*8+2)/4 = 6 pixels in. The max keeps a positive height for a box shorter than half
            // a line.
            c.outer->set_size_request(width, std::max(1, height - half));
            fixed->put(*c.outer, x, y + half);
            fixed->put(*c.caption, x + units_.ToPixelsX(3), y);
        } else {
            c.outer->set_size_request(width, height);
            fixed->put(*c.outer, x, y);
        }
    }

    // Radio groups as the template's styles make them.
    for (const auto& cwnd : dialog_.Controls()) {
        // Only a radio button with the Group style leads a group. Every other id in RadioGroup
        // joins the leader's GTK group, so turning one on turns the others off.
        if (cwnd->Kind() != ControlKind::RadioButton || !cwnd->HasStyle(ControlStyle::Group)) {
            continue;
        }
        auto* leader = dynamic_cast<Gtk::CheckButton*>(WidgetOf(cwnd->GetDlgCtrlID()));
        for (int id : dialog_.RadioGroup(cwnd->GetDlgCtrlID())) {
            auto* member = dynamic_cast<Gtk::CheckButton*>(WidgetOf(id));
            if (member && member != leader) {
                member->set_group(*leader);
            }
        }
    }

    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the window sees Escape, Tab and Enter before the focused widget; a true
    // from OnKey stops the key there.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return OnKey(keyval,
                         (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK);
        },
        false);
    w.add_controller(keys);
    // The window manager's close (the close box, Alt+F4) is the Cancel command, as for Esc.
    w.signal_close_request().connect(
        [this] {
            if (!updating_) {
                dialog_.PressEscape();
            }
            // Returning true keeps the window open; it is hidden only when its modal loop ends.
            return true;
        },
        false);
}

// Creates the widgets for one control by kind and wires their signals. outer is what Build places,
// focus is what takes the keyboard, and caption and buffer are set only for group boxes and text
// boxes.
DialogWindow::Control DialogWindow::MakeControl(CWnd& cwnd) {
    Control c;
    c.cwnd = &cwnd;
    const int id = cwnd.GetDlgCtrlID();
    const bool tabStop = cwnd.HasStyle(ControlStyle::TabStop);
    switch (cwnd.Kind()) {
        case ControlKind::Static: {
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_xalign(0);
            label->set_yalign(0);
            // Ellipsised so text longer than the template's rectangle is cut short rather than
            // widening the layout.
            label->set_ellipsize(Pango::EllipsizeMode::END);
            label->set_use_underline(true);
            c.outer = label;
            break;
        }
        case ControlKind::GroupBox: {
            // The frame has no label of its own; its caption is a separate label that Build places
            // over the border. With no focus widget, Tab skips the group box.
            c.outer = Gtk::make_managed<Gtk::Frame>();
            auto* caption = Gtk::make_managed<Gtk::Label>();
            caption->add_css_class("kivra-group-caption");
            caption->set_use_underline(true);
            c.caption = caption;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_use_underline(true);
            if (cwnd.Kind() == ControlKind::DefPushButton) {
                button->add_css_class("suggested-action");
                // The default push button is styled as the suggested action and made the window's
                // default widget.
                window_->set_default_widget(*button);
            }
            button->signal_clicked().connect([this, id] {
                if (!updating_) {
                    dialog_.Click(id);
                }
            });
            c.outer = c.focus = button;
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            auto* check = Gtk::make_managed<Gtk::CheckButton>();
            check->set_use_underline(true);
            const bool radio = cwnd.Kind() == ControlKind::RadioButton;
            // A radio switch toggles two buttons; the one turning off is skipped, so the dialog
            // sees one Click, for the button turned on. Sync then copies the control's check state
            // back under updating_, so resetting the widget does not re-enter this handler.
            check->signal_toggled().connect([this, id, check, radio, &cwnd] {
                if (updating_ || (radio && !check->get_active())) {
                    return;  // our own mirroring, or the other half of a radio switch
                }
                dialog_.Click(id);
                Sync(cwnd);  // a refused click puts the widget back
            });
            c.outer = c.focus = check;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
            // Centred so the bar keeps its own height inside a taller template rectangle.
            bar->set_valign(Gtk::Align::CENTER);
            c.outer = bar;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::RichEdit: {
            if (IsTextBox(cwnd)) {
                auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
                auto* view = Gtk::make_managed<Gtk::TextView>();
                view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
                view->set_left_margin(3);
                view->set_right_margin(3);
                // The policy is shown, not edited: the dialog never reads it back.
                const bool editable =
                    cwnd.Kind() == ControlKind::Edit && !cwnd.HasStyle(ControlStyle::ReadOnly);
                view->set_editable(editable);
                scroller->set_child(*view);
                // Border maps to the frame and VScroll to an always-shown vertical bar; horizontal
                // scrolling is never offered, since the view wraps.
                scroller->set_has_frame(cwnd.HasStyle(ControlStyle::Border));
                scroller->set_overlay_scrolling(false);  // a scroll bar that stays, as asked
                scroller->set_policy(Gtk::PolicyType::NEVER, cwnd.HasStyle(ControlStyle::VScroll)
                                                                 ? Gtk::PolicyType::ALWAYS
                                                                 : Gtk::PolicyType::AUTOMATIC);
                // Only text boxes get a buffer; for other controls BufferOf returns an empty
                // pointer.
                c.buffer = view->get_buffer();
                // A text view learns its lines' heights over several frames, so a scroll to the
                // end made before that falls short: while the caret is at the end, every change
                // of the scrollable height scrolls to the end again.
                auto adjustment = scroller->get_vadjustment();
                // The upper bound minus the page size is the largest scroll value, which shows the
                // last line.
                adjustment->signal_changed().connect([this, &cwnd, adjustment] {
                    if (Control* self = Find(cwnd); self && self->followEnd) {
                        adjustment->set_value(adjustment->get_upper() -
                                              adjustment->get_page_size());
                    }
                });
                if (editable) {
                    // Only editable boxes report typing. Each change converts the view's LFs back
                    // to CR LF and hands the whole text to the control; Sync's mirroring runs with
                    // updating_ set and is not echoed.
                    c.buffer->signal_changed().connect([this, &cwnd] {
                        if (Control* self = Find(cwnd); self && !updating_) {
                            PushFromWidget(*self, FromView(self->buffer->get_text()));
                        }
                    });
                }
                c.outer = scroller;
                c.focus = view;
            } else {
                auto* entry = Gtk::make_managed<Gtk::Entry>();
                entry->set_has_frame(cwnd.HasStyle(ControlStyle::Border));
                entry->set_editable(!cwnd.HasStyle(ControlStyle::ReadOnly));
                entry->set_activates_default(false);  // Enter goes through OnKey
                // Each change sends the whole entry text; PushFromWidget drops it when it already
                // equals the control's text.
                entry->signal_changed().connect([this, &cwnd, entry] {
                    if (Control* self = Find(cwnd); self && !updating_) {
                        PushFromWidget(*self, Utf8ToUtf16(entry->get_text().raw()));
                    }
                });
                c.outer = c.focus = entry;
            }
            break;
        }
    }
    if (c.focus) {
        // A text box takes the focus even without the tab-stop style, so a read-only status box
        // can still be clicked into. Tab itself still passes only tab stops.
        c.focus->set_focusable(tabStop || IsTextBox(cwnd));
        c.focus->set_focus_on_click(true);
    }
    return c;
}

// Linear search by identity. It returns null once the CWnd has no record, and the handlers check
// for that before using the result.
DialogWindow::Control* DialogWindow::Find(const CWnd& cwnd) {
    for (Control& c : controls_) {
        if (c.cwnd == &cwnd) {
            return &c;
        }
    }
    return nullptr;
}

// These lookups match by control id and return the first record that matches; an unknown id gives
// null.
Gtk::Widget* DialogWindow::WidgetOf(int controlId) const {
    for (const Control& c : controls_) {
        if (c.cwnd->GetDlgCtrlID() == controlId) {
            return c.outer;
        }
    }
    return nullptr;
}

Gtk::Widget* DialogWindow::FocusWidgetOf(int controlId) const {
    for (const Control& c : controls_) {
        if (c.cwnd->GetDlgCtrlID() == controlId) {
            return c.focus;
        }
    }
    return nullptr;
}

Gtk::Widget* DialogWindow::CaptionOf(int controlId) const {
    for (const Control& c : controls_) {
        if (c.cwnd->GetDlgCtrlID() == controlId) {
            return c.caption;
        }
    }
    return nullptr;
}

// Empty for an unknown id or a control without a text view.
Glib::RefPtr<Gtk::TextBuffer> DialogWindow::BufferOf(int controlId) const {
    for (const Control& c : controls_) {
        if (c.cwnd->GetDlgCtrlID() == controlId) {
            return c.buffer;
        }
    }
    return {};
}

// Text equal to the control's is ignored, so a widget change caused by mirroring does not call
// SetWindowText again. updating_ is held around SetWindowText, so a Sync it triggers returns at
// once instead of rewriting the widget being typed in. shownText is set first, so PushText later
// sees the widget already shows this text.
void DialogWindow::PushFromWidget(Control& c, std::u16string text) {
    if (text == c.cwnd->GetWindowText()) {
        return;
    }
    updating_ = true;
    c.shownText = text;
    c.cwnd->SetWindowText(text);
    updating_ = false;
}

// Each Sync also refreshes the window title when the dialog's text has changed.
void DialogWindow::SyncAll() {
    for (Control& c : controls_) {
        Sync(*c.cwnd);
    }
}

void DialogWindow::Sync(CWnd& cwnd) {
    // Returns at once while updating_ is set: the change came from the widget itself, or mirroring
    // is already under way.
    if (updating_) {
        return;
    }
    Control* found = Find(cwnd);
    if (!found) {
        return;
    }
    Control& c = *found;
    // updating_ covers every widget call below: set_active, set_text and the like emit the signals
    // whose handlers would otherwise call back into the dialog.
    updating_ = true;
    if (dialog_.GetWindowText() != shownTitle_) {
        shownTitle_ = dialog_.GetWindowText();
        window_->set_title(Utf16ToUtf8(shownTitle_));
    }
    c.outer->set_visible(cwnd.IsWindowVisible());
    c.outer->set_sensitive(cwnd.IsWindowEnabled());
    if (c.caption) {
        c.caption->set_visible(cwnd.IsWindowVisible() && !cwnd.GetWindowText().empty());
        c.caption->set_sensitive(cwnd.IsWindowEnabled());
    }
    PushText(c);
    switch (cwnd.Kind()) {
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            // Only BST_CHECKED shows active; any other check state shows unchecked.
            static_cast<Gtk::CheckButton*>(c.outer)->set_active(cwnd.GetCheck() == BST_CHECKED);
            break;
        case ControlKind::ProgressBar: {
            // Example: range 10..60 at position 35 gives span 50, pos 25 and fraction 0.5. A
            // position outside the range is clamped, and an empty or inverted range shows 0.
            const int span = cwnd.RangeUpper() - cwnd.RangeLower();
            const int pos = std::clamp(cwnd.GetPos() - cwnd.RangeLower(), 0, std::max(span, 0));
            static_cast<Gtk::ProgressBar*>(c.outer)->set_fraction(
                span > 0 ? static_cast<double>(pos) / span : 0.0);
            break;
        }
        case ControlKind::Edit:
            if (!IsTextBox(cwnd)) {
                auto* entry = static_cast<Gtk::Entry*>(c.outer);
                // Capped at 65535, the largest length GTK accepts, so a larger text limit still
                // fits.
                entry->set_max_length(
                    static_cast<int>(std::min<size_t>(cwnd.GetLimitText(), 65535)));
                // A password character of 0 shows plain text; any other becomes the entry's
                // invisible character.
                if (cwnd.GetPasswordChar() == 0) {
                    entry->set_visibility(true);
                } else {
                    entry->set_invisible_char(cwnd.GetPasswordChar());
                    entry->set_visibility(false);
                }
            }
            break;
        default:
            break;
    }
    updating_ = false;
}

// Writes the control's text into its widget only when it differs from what was last shown, so
// labels, entries and carets are not reset needlessly.
void DialogWindow::PushText(Control& c) {
    CWnd& cwnd = *c.cwnd;
    const std::u16string& text = cwnd.GetWindowText();
    switch (cwnd.Kind()) {
        case ControlKind::Static:
            if (text != c.shownText) {
                static_cast<Gtk::Label*>(c.outer)->set_text_with_mnemonic(MnemonicLabel(text));
            }
            break;
        case ControlKind::GroupBox:
            if (text != c.shownText) {
                static_cast<Gtk::Label*>(c.caption)->set_text_with_mnemonic(MnemonicLabel(text));
            }
            break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            if (text != c.shownText) {
                // Push buttons and check kinds share this branch. A GTK 4 CheckButton is not a
                // Button, so the dynamic_cast picks the right setter.
                if (auto* b = dynamic_cast<Gtk::Button*>(c.outer)) {
                    b->set_label(MnemonicLabel(text));
                } else {
                    static_cast<Gtk::CheckButton*>(c.outer)->set_label(MnemonicLabel(text));
                }
            }
            break;
        case ControlKind::RichEdit:
            // A rich edit is refilled only when its streamed document changes. An RTF stream goes
            // through FillFromRtf and any other format is shown as plain text; the cursor then
            // returns to the start.
            if (cwnd.StreamedDocument() != c.shownDocument) {
                c.shownDocument = cwnd.StreamedDocument();
                if (cwnd.StreamedFormat() == SF_RTF) {
                    FillFromRtf(c.buffer, c.shownDocument);
                } else {
                    c.buffer->set_text(c.shownDocument);
                }
                c.buffer->place_cursor(c.buffer->begin());
            }
            break;
        case ControlKind::Edit:
            if (!IsTextBox(cwnd)) {
                auto* entry = static_cast<Gtk::Entry*>(c.outer);
                // Compared with the entry's own text, so text the user typed and already pushed
                // does not reset the entry and its cursor.
                if (text != Utf8ToUtf16(entry->get_text().raw())) {
                    entry->set_text(Utf16ToUtf8(text));
                }
                break;
            }
            {
                bool moved = false;
                std::u16string_view appended;
                // CatchUp compares shownState with the control's text and tells whether nothing
                // changed, the text only grew (the new part in appended), or it must be replaced.
                switch (cwnd.CatchUp(c.shownState, appended)) {
                    case CWnd::TextUpdate::None:
                        break;
                    case CWnd::TextUpdate::Append:
                        // A status box mostly grows: append the new part, keep the rest (unless a
                        // CR LF would be split between the two, which the view shows as one).
                        if (appended.empty()) {
                            break;
                        }
                        // Example: a shown text ending "done\r" followed by "\nnext" would leave
                        // the LF apart from its CR, so the whole text is set again. With nothing
                        // shown yet, set_text also clears whatever the buffer held.
                        if (!c.shownText.empty() && c.shownText.back() != u'\r') {
                            c.buffer->insert(c.buffer->end(), ForView(appended));
                        } else {
                            c.buffer->set_text(ForView(text));
                        }
                        // shownText grows by the same part as the buffer, keeping the two equal.
                        c.shownText.append(appended);
                        moved = true;
                        break;
                    case CWnd::TextUpdate::Replace:
                        if (text != c.shownText) {
                            c.buffer->set_text(ForView(text));
                            c.shownText = text;
                            moved = true;
                        }
                        break;
                }
                // The caret moves after any text change or a new selection end. A SelEnd at or
                // past the end of the text uses the buffer's end; otherwise ViewOffset converts
                // the UTF-16 offset to the view's character offset.
                if (moved || cwnd.SelEnd() != c.shownSelEnd) {
                    c.shownSelEnd = cwnd.SelEnd();
                    c.buffer->place_cursor(
                        cwnd.SelEnd() >= static_cast<int>(text.size())
                            ? c.buffer->end()
                            : c.buffer->get_iter_at_offset(ViewOffset(text, cwnd.SelEnd())));
                }
                // EM_SCROLLCARET: the caret's line comes into view (settles at the next layout).
                static_cast<Gtk::TextView*>(c.focus)->scroll_to(c.buffer->get_insert(), 0.0);
                // followEnd tells the adjustment handler set up in MakeControl to keep the view at
                // the bottom while line heights settle.
                c.followEnd = cwnd.SelEnd() >= static_cast<int>(text.size());
                if (c.followEnd) {
                    auto adjustment = static_cast<Gtk::ScrolledWindow*>(c.outer)->get_vadjustment();
                    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
                }
            }
            break;
        default:
            break;
    }
    if (!IsTextBox(cwnd)) {
        c.shownText = text;  // a text box keeps its own, appended to as it grows
    }
}

// The dialog's focus id wins when it maps to a widget that takes the focus. Otherwise focus goes
// to the first visible, enabled tab stop in template order; with neither, GTK's own focus stays.
void DialogWindow::FocusInitialControl() {
    int id = dialog_.FocusId();
    Gtk::Widget* target = id ? FocusWidgetOf(id) : nullptr;
    if (!target) {
        for (const Control& c : controls_) {
            if (c.focus && c.cwnd->HasStyle(ControlStyle::TabStop) && c.cwnd->IsWindowVisible() &&
                c.cwnd->IsWindowEnabled()) {
                target = c.focus;
                break;
            }
        }
    }
    if (target) {
        target->grab_focus();
    }
}

// Returns true when the key is handled here, which stops it; false lets the focused widget receive
// it.
bool DialogWindow::OnKey(unsigned keyval, bool shift) {
    switch (keyval) {
        case GDK_KEY_Escape:
            dialog_.PressEscape();
            return true;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_KP_Tab:
            // GTK reports Shift+Tab as ISO_Left_Tab, so that keyval alone means backwards.
            MoveFocus(shift || keyval == GDK_KEY_ISO_Left_Tab);
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: {
            // Enter on a push button is that button; in a box that wants it, a new line;
            // anywhere else, the default button.
            Gtk::Widget* focus = window_->get_focus();
            for (const Control& c : controls_) {
                // A control matches when the focus is its focus widget or lies inside it, as the
                // inner text widget of an entry does.
                if (!c.focus || !focus || (focus != c.focus && !focus->is_ancestor(*c.focus))) {
                    continue;
                }
                const ControlKind kind = c.cwnd->Kind();
                if (kind == ControlKind::PushButton || kind == ControlKind::DefPushButton) {
                    // Returning false lets GTK activate the focused button itself.
                    return false;
                }
                if (IsTextBox(*c.cwnd) && c.cwnd->HasStyle(ControlStyle::WantReturn)) {
                    // Only a text box with WantReturn keeps Enter for a line break; without the
                    // style, Enter presses the default even inside a multi-line box.
                    return false;
                }
            }
            dialog_.PressEnter();
            return true;
        }
        default:
            return false;
    }
}

// Tab follows the template's order among visible, enabled tab stops, as the dialog manager's.
void DialogWindow::MoveFocus(bool backwards) {
    // Stops are gathered again on each press, so hidden or disabled controls drop out at once.
    std::vector<Control*> stops;
    for (Control& c : controls_) {
        if (c.focus && c.cwnd->HasStyle(ControlStyle::TabStop) && c.cwnd->IsWindowVisible() &&
            c.cwnd->IsWindowEnabled()) {
            stops.push_back(&c);
        }
    }
    if (stops.empty()) {
        return;
    }
    Gtk::Widget* focus = window_->get_focus();
    int current = -1;
    // The last match wins. With no match, current stays -1 and the focus enters at either end.
    for (size_t i = 0; i < stops.size(); ++i) {
        if (focus && (focus == stops[i]->focus || focus->is_ancestor(*stops[i]->focus))) {
            current = static_cast<int>(i);
        }
    }
    const int n = static_cast<int>(stops.size());
    // Example with 4 stops: forwards from index 3 gives (3+1)%4 = 0, backwards from 0 gives
    // (0+3)%4 = 3.
    const int next =
        current < 0 ? (backwards ? n - 1 : 0) : (current + (backwards ? n - 1 : 1)) % n;
    stops[static_cast<size_t>(next)]->focus->grab_focus();
}

}  // namespace kivra::gtk
