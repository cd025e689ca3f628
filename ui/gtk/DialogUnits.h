// Dialog units to pixels, from the dialog font's metrics: the horizontal base unit is the
// average width of "A".."Z" "a".."z" (rounded as the dialog manager rounds it), the vertical one
// the font's height. A dialog then keeps its template's proportions whatever the font.
#pragma once

#include <pangomm/fontdescription.h>

#include <string>

namespace Gtk {
class Widget;
}

namespace kivra::gtk {

struct BaseUnits {
    int x = 8;
    int y = 16;

    // MapDialogRect: x * base / 4, y * base / 8, rounded.
    int ToPixelsX(int dlu) const { return (dlu * x + 2) / 4; }
    int ToPixelsY(int dlu) const { return (dlu * y + 4) / 8; }
};

// The font a template names, as Pango knows it ("MS Shell Dlg" is the system's sans font).
Pango::FontDescription DialogFont(const char16_t* fontName, int pointSize);

// Measured with `widget`'s Pango context (its screen resolution) in `font`.
BaseUnits MeasureBaseUnits(Gtk::Widget& widget, const Pango::FontDescription& font);

// The CSS font declaration for `font`, for the dialog's widgets to draw in what was measured.
std::string FontCss(const Pango::FontDescription& font);

}  // namespace kivra::gtk
