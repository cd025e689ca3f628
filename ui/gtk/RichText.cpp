#include "ui/gtk/RichText.h"

#include <map>
#include <tuple>

#include "platform/Text.h"
#include "registration/RtfReader.h"

namespace kivra::gtk {

namespace {
// One tag per distinct style, named after it, so a style used by many runs is one tag.
Glib::RefPtr<Gtk::TextTag> TagFor(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const RtfRun& run) {
    const std::string name = "rtf-" + std::to_string(run.bold) + std::to_string(run.italic) +
                             std::to_string(run.underline) + "-" + std::to_string(run.fontSize);
    auto table = buffer->get_tag_table();
    if (auto existing = table->lookup(name)) {
        return existing;
    }
    auto tag = buffer->create_tag(name);
    if (run.bold) {
        tag->property_weight() = Pango::Weight::BOLD;
    }
    if (run.italic) {
        tag->property_style() = Pango::Style::ITALIC;
    }
    if (run.underline) {
        tag->property_underline() = Pango::Underline::SINGLE;
    }
    if (run.fontSize > 0) {
        // Half-points; 24 (12 pt) is the document's plain size, drawn at the box's own size.
        tag->property_scale() = run.fontSize / 24.0;
    }
    return tag;
}
}  // namespace

void FillFromRtf(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::string_view rtf) {
    buffer->set_text("");
    const RtfDocument document = ReadRtf(rtf);
    bool first = true;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        if (!first) {
            buffer->insert(buffer->end(), "\n");
        }
        first = false;
        for (const RtfRun& run : paragraph.runs) {
            if (run.text.empty()) {
                continue;
            }
            buffer->insert_with_tag(buffer->end(), Utf16ToUtf8(run.text), TagFor(buffer, run));
        }
    }
}

}  // namespace kivra::gtk
