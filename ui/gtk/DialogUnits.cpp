#include "ui/gtk/DialogUnits.h"

#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <algorithm>

#include "platform/Text.h"

namespace kivra::gtk {

Pango::FontDescription DialogFont(const char16_t* fontName, int pointSize) {
    std::string family = fontName ? Utf16ToUtf8(fontName) : std::string();
    // The logical names of the dialog manager stand for the desktop's sans-serif face.
    if (family.empty() || family == "MS Shell Dlg" || family == "MS Shell Dlg 2" ||
        family == "MS Sans Serif") {
        family = "Sans";
    }
    Pango::FontDescription font;
    font.set_family(family);
    font.set_size((pointSize > 0 ? pointSize : 8) * PANGO_SCALE);
    return font;
}

BaseUnits MeasureBaseUnits(Gtk::Widget& widget, const Pango::FontDescription& font) {
    // Matched as for English text, whatever the desktop's locale: the dialog font is a Latin
    // face, and left to the locale, fontconfig gives "Sans" a CJK face on a Japanese desktop,
    // whose taller metrics would stretch every dialog there.
    const Pango::Language english("en");
    auto context = widget.create_pango_context();
    context->set_language(english);
    auto layout = Pango::Layout::create(context);
    layout->set_text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    layout->set_font_description(font);
    int width = 0;
    int height = 0;
    layout->get_pixel_size(width, height);
    auto metrics = context->get_metrics(font, english);
    const int fontHeight = PANGO_PIXELS(metrics.get_ascent()) + PANGO_PIXELS(metrics.get_descent());
    BaseUnits units;
    units.x = std::max(1, (width / 26 + 1) / 2);
    // The font's own height, but never less than a line of it takes: for some languages Pango
    // reports the metrics of a fallback face, smaller than what the dialog's text needs.
    units.y = std::max({1, fontHeight, height});
    return units;
}

std::string FontCss(const Pango::FontDescription& font) {
    return "font-family: \"" + font.get_family() +
           "\"; font-size: " + std::to_string(font.get_size() / PANGO_SCALE) + "pt;";
}

}  // namespace kivra::gtk
