/*
 * Builds the in-memory DLGTEMPLATEEX for a dialog. It writes a header with version, signature,
 * styles, item count, size, title and font, then one DWORD-aligned item per control carrying its
 * styles, position, id, window class and text. TemplateWriter appends the small fields as raw
 * bytes, and Take packs them into 32-bit words so the buffer handed on starts DWORD-aligned.
 * ControlCreationFor turns the framework's control flags into a window class and Win32 styles for
 * each item.
 */
#include "ui/win32/DialogTemplateBuilder.h"

#include <cstring>
#include <string_view>

#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {

namespace {

// Appends the DLGTEMPLATEEX fields as the dialog manager reads them: 16-bit words, 32-bit
// double words, zero-terminated UTF-16 strings, and DWORD alignment before every item.
class TemplateWriter {
  public:
    void Word(uint16_t w) { Raw(&w, sizeof w); }
    void DWord(uint32_t d) { Raw(&d, sizeof d); }
    void Short(int16_t s) { Raw(&s, sizeof s); }
    void Byte(uint8_t b) { bytes_.push_back(b); }
    // Each UTF-16 unit becomes one word, then a zero word ends the string; an empty view writes
    // just that zero.
    void Text(std::u16string_view text) {
        for (char16_t c : text) {
            Word(static_cast<uint16_t>(c));
        }
        Word(0);
    }
    // Pads with zero bytes up to the next multiple of 4, e.g. 18 bytes become 20; a size already
    // aligned gets nothing.
    void AlignToDWord() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    // Aligning first makes the byte count a multiple of 4, so the memcpy fills whole words
    // exactly: 46 bytes become 48 and then 12 words.
    std::vector<uint32_t> Take() {
        AlignToDWord();
        std::vector<uint32_t> out(bytes_.size() / 4);
        std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return out;
    }

  private:
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    std::vector<uint8_t> bytes_;
};

// Every dialog is centred, uses the template's font and the 3D look; the framework's flags only
// add popup, caption, system menu and modal frame.
uint32_t DialogWindowStyle(uint32_t style) {
    // DS_SHELLFONT: the template's font ("MS Shell Dlg" 8) is the dialog font; dialog units
    // follow from it.
    uint32_t ws = DS_SHELLFONT | DS_CENTER | DS_3DLOOK;
    if (style & DialogStyle::Popup) {
        ws |= WS_POPUP;
    }
    if (style & DialogStyle::Caption) {
        ws |= WS_CAPTION;
    }
    if (style & DialogStyle::SysMenu) {
        ws |= WS_SYSMENU;
    }
    if (style & DialogStyle::ModalFrame) {
        ws |= DS_MODALFRAME;
    }
    return ws;
}

}  // namespace

// Every control starts as a visible child, and tab stop, group and vertical scroll apply to all
// kinds; the Border flag is used only by edits (a client edge) and the progress bar (WS_BORDER).
ControlCreation ControlCreationFor(const ControlTemplate& tpl) {
    using namespace ControlStyle;
    uint32_t style = WS_CHILD | WS_VISIBLE;
    uint32_t exStyle = 0;
    if (tpl.style & TabStop) {
        style |= WS_TABSTOP;
    }
    if (tpl.style & Group) {
        style |= WS_GROUP;
    }
    if (tpl.style & VScroll) {
        style |= WS_VSCROLL;
    }
    const bool border = (tpl.style & Border) != 0;
    switch (tpl.kind) {
        case ControlKind::Static:
            // "&" in a translated label is a character, not a mnemonic.
            return {WC_STATICW, style | SS_LEFT | SS_NOPREFIX, exStyle};
        case ControlKind::Edit:
        case ControlKind::RichEdit: {
            style |= ES_LEFT;
            if (tpl.style & MultiLine) {
                style |= ES_MULTILINE;
            }
            if (tpl.style & AutoHScroll) {
                style |= ES_AUTOHSCROLL;
            }
            if (tpl.style & AutoVScroll) {
                style |= ES_AUTOVSCROLL;
            }
            if (tpl.style & Password) {
                style |= ES_PASSWORD;
            }
            if (tpl.style & ReadOnly) {
                style |= ES_READONLY;
            }
            if (tpl.style & WantReturn) {
                style |= ES_WANTRETURN;
            }
            if (border) {
                exStyle |= WS_EX_CLIENTEDGE;  // the sunken edge a bordered edit has in dialogs
            }
            return {tpl.kind == ControlKind::RichEdit ? RICHEDIT_CLASSW : WC_EDITW, style, exStyle};
        }
        case ControlKind::PushButton:
            return {WC_BUTTONW, style | BS_PUSHBUTTON, exStyle};
        case ControlKind::DefPushButton:
            return {WC_BUTTONW, style | BS_DEFPUSHBUTTON, exStyle};
        case ControlKind::CheckBox:
            return {WC_BUTTONW, style | BS_AUTOCHECKBOX, exStyle};
        case ControlKind::RadioButton:
            return {WC_BUTTONW, style | BS_AUTORADIOBUTTON, exStyle};
        case ControlKind::GroupBox:
            return {WC_BUTTONW, style | BS_GROUPBOX, exStyle};
        case ControlKind::ProgressBar:
            return {PROGRESS_CLASSW, style | (border ? WS_BORDER : 0u), exStyle};
    }
    // A kind the switch does not list becomes a plain static with just the common styles.
    return {WC_STATICW, style, exStyle};
}

// The header's item count must equal the number of items that follow; it does, since the loop
// writes one item per entry of tpl.controls.
std::vector<uint32_t> BuildDialogTemplate(const DialogTemplate& tpl) {
    TemplateWriter w;
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature: the extended template
    w.DWord(0);      // helpID
    w.DWord((tpl.style & DialogStyle::AppWindow) ? WS_EX_APPWINDOW : 0);
    w.DWord(DialogWindowStyle(tpl.style));
    w.Word(static_cast<uint16_t>(tpl.controls.size()));
    w.Short(0);  // x, y: DS_CENTER places the dialog
    w.Short(0);
    // Size in dialog units, cut to 16 bits as the format stores it.
    w.Short(static_cast<int16_t>(tpl.width));
    w.Short(static_cast<int16_t>(tpl.height));
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(tpl.title ? tpl.title : u"");
    // DS_SHELLFONT includes DS_SETFONT, which tells the dialog manager that these font fields
    // follow the title.
    w.Word(static_cast<uint16_t>(tpl.fontSize));
    w.Word(FW_NORMAL);
    w.Byte(0);  // not italic
    w.Byte(DEFAULT_CHARSET);
    w.Text(tpl.fontName ? tpl.fontName : u"MS Shell Dlg");

    for (const ControlTemplate& c : tpl.controls) {
        const ControlCreation creation = ControlCreationFor(c);
        // Each item must begin on a DWORD boundary, while the strings before it can end on any
        // even offset.
        w.AlignToDWord();
        w.DWord(0);  // helpID
        w.DWord(creation.exStyle);
        w.DWord(creation.style);
        w.Short(static_cast<int16_t>(c.x));
        w.Short(static_cast<int16_t>(c.y));
        w.Short(static_cast<int16_t>(c.width));
        w.Short(static_cast<int16_t>(c.height));
        w.DWord(static_cast<uint32_t>(c.id));  // -1 (a label without an id) as 0xFFFFFFFF
        // On Windows wchar_t is 16 bits, so the class name's units are reused as UTF-16 and
        // written as a name rather than an ordinal.
        const std::wstring_view cls(creation.windowClass);
        w.Text(std::u16string_view(reinterpret_cast<const char16_t*>(cls.data()), cls.size()));
        w.Text(c.text ? c.text : u"");
        w.Word(0);  // no creation data
    }
    return w.Take();
}

}  // namespace kivra::win32
