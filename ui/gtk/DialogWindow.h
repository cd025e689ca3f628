// One realised dialog: a window whose controls are placed from the template in pixels converted
// from dialog units, and kept equal to the dialog's control objects both ways. What the logic
// sets (text, enabled, visible, check, range, position, caret, masking character) is mirrored
// into the widget; what the user does (typing, clicking, toggling, Enter, Esc, Tab) goes to the
// dialog as the dialog manager would deliver it.
//
// Lives and is used on the GTK main thread only.
#pragma once

#include <gtkmm/textbuffer.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/CWnd.h"
#include "ui/gtk/DialogUnits.h"

namespace kivra {
class CDialog;
}  // namespace kivra

namespace kivra::gtk {

class DialogWindow {
  public:
    explicit DialogWindow(CDialog& dialog);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    Gtk::Window& Window() { return *window_; }
    CDialog& Dialog() { return dialog_; }
    const BaseUnits& Units() const { return units_; }

    // Mirrors every control and the title (before the window is shown).
    void SyncAll();
    // Mirrors one control's state.
    void Sync(CWnd& control);
    // Gives the keyboard focus to the dialog's focus control, or the first tab stop.
    void FocusInitialControl();

    // The widget standing for a control (the outer one: a scrolled window for a text box).
    Gtk::Widget* WidgetOf(int controlId) const;
    // A group box's caption, or null.
    Gtk::Widget* CaptionOf(int controlId) const;
    // The text buffer of a multi-line edit or rich-text box, or null.
    Glib::RefPtr<Gtk::TextBuffer> BufferOf(int controlId) const;
    // The widget that takes the focus for a control (the text view inside a scrolled window).
    Gtk::Widget* FocusWidgetOf(int controlId) const;

  private:
    struct Control {
        CWnd* cwnd = nullptr;
        Gtk::Widget* outer = nullptr;    // placed in the dialog
        Gtk::Widget* focus = nullptr;    // takes the keyboard focus; null: never
        Gtk::Widget* caption = nullptr;  // a group box's caption, drawn over its border
        Glib::RefPtr<Gtk::TextBuffer> buffer;
        std::u16string shownText;    // what the widget shows, as the control's text
        CWnd::ShownText shownState;  // a text box's: which revision of the text shownText is
        std::string shownDocument;
        int shownSelEnd = -1;
        bool followEnd = false;  // the caret is at the end: stay scrolled to it as lines settle
    };

    void Build();
    Control MakeControl(CWnd& cwnd);
    void PushText(Control& c);
    void PushFromWidget(Control& c, std::u16string text);
    bool OnKey(unsigned keyval, bool shift);
    void MoveFocus(bool backwards);
    Control* Find(const CWnd& cwnd);

    CDialog& dialog_;
    std::unique_ptr<Gtk::Window> window_;
    BaseUnits units_;
    std::vector<Control> controls_;
    bool updating_ = false;  // a change comes from the widget: do not push it back
    std::u16string shownTitle_;
};

// The text of a control caption with its '&' mnemonic as GTK's '_' ("&&" is a plain '&').
std::string MnemonicLabel(std::u16string_view text);

}  // namespace kivra::gtk
