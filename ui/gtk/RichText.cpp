/*
 * Fills a GTK text buffer from an RTF document: the buffer is cleared, the text is parsed with
 * ReadRtf, and each paragraph's runs are appended at the end with a tag for the run's style.
 * Paragraphs are separated by newlines. Tags are kept in the buffer's tag table under a name built
 * from the style, so runs that share a style share one tag.
 */
#include "ui/gtk/RichText.h"

#include <map>
#include <tuple>

#include "platform/Text.h"
#include "registration/RtfReader.h"

namespace kivra::gtk {

namespace {
// One tag per distinct style, named after it, so a style used by many runs is one tag.
Glib::RefPtr<Gtk::TextTag> TagFor(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const RtfRun& run) {
    // The name encodes the style, so equal styles give equal names; for example bold and underline
    // as 1 and 0 flags, size 24 and family Sans give "rtf-101-24-Sans".
    const std::string family = Utf16ToUtf8(run.fontName);
    const std::string name = "rtf-" + std::to_string(run.bold) + std::to_string(run.italic) +
                             std::to_string(run.underline) + "-" + std::to_string(run.fontSize) +
                             "-" + family;
    auto table = buffer->get_tag_table();
    // The name is looked up first because create_tag refuses a name that is already in the table.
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
    if (!family.empty()) {
        // Where the document's font is not installed, fontconfig picks the nearest one.
        tag->property_family() = family;
    }
    if (run.fontSize > 0) {
        // A size of 24 half-points becomes 12.0 points; zero or less leaves the size to the text
        // view.
        tag->property_size_points() = run.fontSize / 2.0;  // half-points
    }
    return tag;
}
}  // namespace

void FillFromRtf(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::string_view rtf) {
    // Clearing first makes a second fill replace the earlier document rather than add to it.
    buffer->set_text("");
    const RtfDocument document = ReadRtf(rtf);
    bool first = true;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        // The newline goes before every paragraph but the first, so three paragraphs give two
        // newlines and no trailing one.
        if (!first) {
            buffer->insert(buffer->end(), "\n");
        }
        first = false;
        for (const RtfRun& run : paragraph.runs) {
            // Empty runs are skipped, so no tag is made for a style that draws nothing.
            if (run.text.empty()) {
                continue;
            }
            buffer->insert_with_tag(buffer->end(), Utf16ToUtf8(run.text), TagFor(buffer, run));
        }
    }
}

}  // namespace kivra::gtk
