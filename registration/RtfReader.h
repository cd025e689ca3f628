// Reads an RTF document, such as a privacy policy, into styled text, for front ends that have
// no rich-text control of their own; and renders it as plain lines for a terminal.
//
// What it understands: paragraphs (\par) and line breaks (\line), bold, italic, underline and
// font size, \uN with its \ucN fallback skipped, \'hh in the code page of the current font
// (Shift-JIS for \fcharset128, Windows-1252 by default), \tab, \bullet and the typographic
// symbols, the control symbols \~ \- \_ \{ \} \\. The font table is read for the fonts' code
// pages; the other destinations (\colortbl, \stylesheet, \info, \*\..., pictures, headers) are
// skipped. Anything else is passed over, so a document it cannot fully read still shows its
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivra {

struct RtfRun {
    std::u16string text;  // may hold '\t' (tab) and '\n' (line break)
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int fontSize = 24;        // half-points
    std::u16string fontName;  // the font table's name for the run's font; empty when unnamed

    bool SameStyle(const RtfRun& other) const {
        return bold == other.bold && italic == other.italic && underline == other.underline &&
               fontSize == other.fontSize && fontName == other.fontName;
    }
};

struct RtfParagraph {
    std::vector<RtfRun> runs;

    std::u16string Text() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
};

RtfDocument ReadRtf(std::string_view rtf);

// The document as lines of plain text: one or more per paragraph (a line break starts a new
// line), tabs as single spaces. With `width` above 0, longer lines are wrapped at that many
// terminal columns (East Asian wide characters take two), at a space where there is one, and
// the lines that continue a bulleted paragraph are indented to its text.
std::vector<std::u16string> RtfPlainLines(const RtfDocument& document, size_t width = 0);

}  // namespace kivra
