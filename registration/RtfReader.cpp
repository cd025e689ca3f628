#include "registration/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "registration/CodePageDecoder.h"

namespace kivra {

namespace {

// Text collects visible text, FontTable records font names and code pages, and Skip drops
// everything. Each lasts until the group that set it closes.
enum class Destination { Text, FontTable, Skip };

// The part of the reader's state an RTF group saves on '{' and restores on '}'.
struct State {
    RtfRun style;
    int font = 0;
    int unicodeSkip = 1;  // \ucN: bytes of fallback after each \uN
    Destination destination = Destination::Text;
};

// A \fcharset value as a Windows code page. Charset 1 and any unlisted charset take the document's
// \ansicpg code page.
unsigned CodePageOfCharset(int charset, unsigned documentCodePage) {
    switch (charset) {
        case 0:
            return 1252;
        case 1:
            return documentCodePage;  // "default"
        case 2:
            return 1252;  // symbol fonts: shown as their bytes' Latin letters
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return documentCodePage;
    }
}

// Destinations whose contents would otherwise show up as body text. The list is scanned in full
// each time, so the match must be exact.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "annotation",
        "atnauthor",
        "atnid",
        "author",
        "bkmkend",
        "bkmkstart",
        "colortbl",
        "comment",
        "datastore",
        "filetbl",
        "colorschememapping",
        "fldinst",
        "footer",
        "footerf",
        "footerl",
        "footerr",
        "footnote",
        "ftncn",
        "ftnsep",
        "ftnsepc",
        "generator",
        "header",
        "headerf",
        "headerl",
        "headerr",
        "info",
        "keywords",
        "latentstyles",
        "listoverridetable",
        "listtable",
        "nonshppict",
        "object",
        "operator",
        "pict",
        "pn",
        "revtbl",
        "rsidtbl",
        "shp",
        "stylesheet",
        "subject",
        "themedata",
        "title",
        "xmlnstbl",
    };
    for (std::string_view skipped : kSkipped) {
        if (word == skipped) {
            return true;
        }
    }
    return false;
}

// Reads one document: Run walks rtf_ once from pos_ and moves the result out, so each Reader
// serves a single Run.
class Reader {
  public:
    explicit Reader(std::string_view rtf) : rtf_(rtf) {}

    // Reading stops as soon as the document's outer group closes, so bytes after the last '}' are
    // ignored. A last paragraph with no \par is kept only when it holds runs.
    RtfDocument Run() {
        while (pos_ < rtf_.size()) {
            const char c = rtf_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
                if (finished_) {
                    break;
                }
            } else if (c == '\\') {
                ++pos_;
                ControlSequence();
            } else if (c == '\r' || c == '\n') {
                ++pos_;  // line ends in the source mean nothing
            } else {
                ++pos_;
                TextByte(static_cast<unsigned char>(c));
            }
        }
        Flush();
        if (!paragraph_.runs.empty()) {
            document_.paragraphs.push_back(std::move(paragraph_));
        }
        return std::move(document_);
    }

  private:
    void OpenGroup() {
        Flush();
        skip_ = 0;
        stack_.push_back(state_);
    }

    void CloseGroup() {
        Flush();
        skip_ = 0;
        // A '}' with nothing on the stack is ignored and does not end the document.
        if (stack_.empty()) {
            return;  // a stray brace before the document
        }
        state_ = stack_.back();
        stack_.pop_back();
        // True only when the outermost group closes; Run then stops.
        finished_ = stack_.empty();  // the document's own group has closed
    }

    // Counts one unit of a \uN fallback; true when this one is to be dropped.
    bool SkipsFallback() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        return false;
    }

    void TextByte(unsigned char byte) {
        // In the font table, fallback units are counted only here. The font name grows until its
        // ';'; bytes after the ';' and non-printing bytes are not added.
        if (state_.destination == Destination::FontTable && !SkipsFallback()) {
            // A font's name runs to its ';'; only its ASCII letters can name an installed font.
            Font& font = fonts_[definingFont_];
            if (byte == ';') {
                font.named = true;
            } else if (!font.named && byte >= 0x20 && byte < 0x7F) {
                font.name.push_back(char16_t(byte));
            }
            return;
        }
        if (SkipsFallback() || state_.destination != Destination::Text) {
            return;
        }
        if (byte == '\t') {
            Append(u"\t");
            return;
        }
        const unsigned codePage = FontCodePage(state_.font);
        // Bytes are decoded together per code page, so a two-byte character such as \'82\'a0 in a
        // charset-128 font stays whole. A change of font code page decodes what came before.
        if (!pending_.empty() && pendingCodePage_ != codePage) {
            Flush();
        }
        pendingCodePage_ = codePage;
        pending_.push_back(char(byte));
    }

    void ControlSequence() {
        if (pos_ >= rtf_.size()) {
            return;
        }
        const char c = rtf_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        const size_t start = pos_;
        while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) {
            ++pos_;
        }
        const std::string_view word = rtf_.substr(start, pos_ - start);
        std::optional<int> parameter;
        const size_t numberStart = pos_;
        if (pos_ < rtf_.size() && rtf_[pos_] == '-') {
            ++pos_;
        }
        size_t digits = 0;
        long long value = 0;
        while (pos_ < rtf_.size() && rtf_[pos_] >= '0' && rtf_[pos_] <= '9') {
            // Digits past about eleven are still consumed but no longer added, so the value cannot
            // overflow before it is clamped. For example, "\f99999999999999" gives INT32_MAX.
            if (value < 100000000000LL) {
                value = value * 10 + (rtf_[pos_] - '0');
            }
            ++pos_;
            ++digits;
        }
        if (digits > 0) {
            if (rtf_[numberStart] == '-') {
                value = -value;
            }
            value = std::max<long long>(std::min<long long>(value, INT32_MAX), INT32_MIN);
            parameter = int(value);
        } else {
            pos_ = numberStart;  // a lone '-' is text
        }
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ') {
            ++pos_;  // the delimiting space belongs to the control word
        }
        ControlWord(word, parameter);
    }

    void ControlSymbol(char c) {
        // \'hh is handled before the destination check because TextByte checks the destination and
        // fallback itself.
        if (c == '\'') {
            HexByte();
            return;
        }
        if (c == '*') {
            // An ignorable destination: none that we know is worth showing.
            Flush();
            state_.destination = Destination::Skip;
            return;
        }
        if (SkipsFallback() || state_.destination != Destination::Text) {
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Append(std::u16string(1, char16_t(c)));
                break;
            case '~':
                Append(u"\u00A0");
                break;
            case '_':
                Append(u"\u2011");
                break;
            // A backslash followed by a line end in the source ends the paragraph, just as \par
            // does.
            case '\n':
            case '\r':
                EndParagraph();
                break;
            case '\t':
                Append(u"\t");
                break;
            default:
                break;  // \- optional hyphen, \: index entry, \| formula
        }
    }

    // Reads exactly two hex digits; OR-ing with 0x20 lowercases a letter, so 'B' becomes 'b',
    // which is 11. On a bad digit, the digits already read have been consumed and are lost with
    // it.
    void HexByte() {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            if (pos_ >= rtf_.size() || !std::isxdigit(static_cast<unsigned char>(rtf_[pos_]))) {
                return;  // malformed: dropped
            }
            const char h = rtf_[pos_++];
            value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        // Hex bytes inside the font table are dropped, so a font name keeps only its plain ASCII
        // letters.
        if (state_.destination == Destination::FontTable) {
            return;
        }
        TextByte(static_cast<unsigned char>(value));
    }

    void ControlWord(std::string_view word, std::optional<int> parameter) {
        if (state_.destination == Destination::Skip) {
            return;
        }
        if (state_.destination == Destination::FontTable) {
            FontTableWord(word, parameter);
            return;
        }
        if (word == "fonttbl") {
            Flush();
            state_.destination = Destination::FontTable;
            return;
        }
        if (IsSkippedDestination(word)) {
            Flush();
            state_.destination = Destination::Skip;
            return;
        }
        if (word == "u" && parameter) {
            if (SkipsFallback()) {
                return;
            }
            Flush();
            // Negative parameters stand for units above 32767, e.g. -3913 becomes 61623.
            const int code = *parameter < 0 ? *parameter + 65536 : *parameter;
            Append(std::u16string(1, char16_t(code)));
            skip_ = state_.unicodeSkip;
            return;
        }
        if (SkipsFallback()) {
            return;
        }
        // A toggle word without a number turns on, so \b sets bold and \b0 clears it.
        const int value = parameter.value_or(1);
        if (word == "par" || word == "sect" || word == "page") {
            EndParagraph();
        } else if (word == "line") {
            Append(u"\n");
        } else if (word == "tab") {
            Append(u"\t");
        } else if (word == "bullet") {
            Append(u"\u2022");
        } else if (word == "endash") {
            Append(u"\u2013");
        } else if (word == "emdash") {
            Append(u"\u2014");
        } else if (word == "lquote") {
            Append(u"\u2018");
        } else if (word == "rquote") {
            Append(u"\u2019");
        } else if (word == "ldblquote") {
            Append(u"\u201C");
        } else if (word == "rdblquote") {
            Append(u"\u201D");
        } else if (word == "enspace") {
            Append(u"\u2002");
        } else if (word == "emspace") {
            Append(u"\u2003");
        } else if (word == "b") {
            Style().bold = value != 0;
        } else if (word == "i") {
            Style().italic = value != 0;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" ||
                   word == "ulth" || word == "uldash") {
            Style().underline = value != 0;
        } else if (word == "ulnone") {
            Style().underline = false;
        } else if (word == "fs") {
            // A missing, zero or negative size gives 24 half-points, the run default.
            Style().fontSize = parameter.value_or(24) > 0 ? parameter.value_or(24) : 24;
        } else if (word == "plain") {
            // Resets the style to RtfRun's defaults and the font to the \deff font.
            Flush();
            state_.style = RtfRun();
            state_.font = defaultFont_;
        } else if (word == "f") {
            Flush();
            state_.font = parameter.value_or(0);
        } else if (word == "deff") {
            defaultFont_ = parameter.value_or(0);
            state_.font = defaultFont_;
        } else if (word == "ansicpg") {
            if (parameter && *parameter > 0) {
                documentCodePage_ = unsigned(*parameter);
            }
        } else if (word == "uc") {
            state_.unicodeSkip = std::max(0, parameter.value_or(1));
        }
    }

    // Inside the table, \f picks the entry that the following \fcharset, \cpg and name bytes fill.
    // The map creates that entry on first use.
    void FontTableWord(std::string_view word, std::optional<int> parameter) {
        if (word == "f") {
            definingFont_ = parameter.value_or(0);
        } else if (word == "fcharset") {
            fonts_[definingFont_].charset = parameter.value_or(0);
        } else if (word == "cpg") {
            fonts_[definingFont_].codePage = parameter.value_or(0);
        }
    }

    // An explicit \cpg wins over the charset, and a font not in the table uses the document code
    // page.
    unsigned FontCodePage(int font) const {
        auto found = fonts_.find(font);
        if (found == fonts_.end()) {
            return documentCodePage_;
        }
        if (found->second.codePage > 0) {
            return unsigned(found->second.codePage);
        }
        return CodePageOfCharset(found->second.charset, documentCodePage_);
    }

    // The style of what follows: pending bytes take the style in force when they came.
    RtfRun& Style() {
        // Flushing here keeps bytes that came before a style change in the old style.
        Flush();
        return state_.style;
    }

    void Flush() {
        if (pending_.empty()) {
            return;
        }
        // The decoder for each code page is created on first use and kept for later Flush calls.
        std::unique_ptr<CodePageDecoder>& decoder = decoders_[pendingCodePage_];
        if (!decoder) {
            decoder = std::make_unique<CodePageDecoder>(pendingCodePage_);
        }
        // The bytes are moved out and pending_ is cleared, so the Append below (which flushes when
        // pending_ is not empty) does not flush again.
        const std::string bytes = std::move(pending_);
        pending_.clear();
        Append(decoder->Decode(bytes));
    }

    void Append(std::u16string_view text) {
        if (text.empty()) {
            return;
        }
        // Pending bytes came first, so they go into the runs first.
        if (!pending_.empty()) {
            Flush();
        }
        RtfRun style = state_.style;
        if (auto found = fonts_.find(state_.font); found != fonts_.end()) {
            style.fontName = found->second.name;
        }
        std::vector<RtfRun>& runs = paragraph_.runs;
        // Adjacent text in the same style joins one run, so runs change only where the style does.
        if (runs.empty() || !runs.back().SameStyle(style)) {
            runs.push_back(std::move(style));
            // The run is built from a copy of the state's style, whose text field is not used;
            // clearing it means the run holds only appended text.
            runs.back().text.clear();
        }
        runs.back().text += text;
    }

    void EndParagraph() {
        Flush();
        // Pushed even when empty, so "\par\par" keeps a blank paragraph.
        document_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = RtfParagraph();
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    struct Font {
        // Charset 1 takes the document code page, so a font without \fcharset decodes as the
        // document does.
        int charset = 1;
        int codePage = 0;
        std::u16string name;
        bool named = false;  // its name has ended
    };

    std::string_view rtf_;
    size_t pos_ = 0;
    bool finished_ = false;
    State state_;
    std::vector<State> stack_;
    int skip_ = 0;  // fallback units of the last \uN still to drop
    int defaultFont_ = 0;
    int definingFont_ = 0;
    unsigned documentCodePage_ = 1252;
    std::map<int, Font> fonts_;
    std::string pending_;  // text bytes not yet decoded, all in one code page
    unsigned pendingCodePage_ = 1252;
    std::map<unsigned, std::unique_ptr<CodePageDecoder>> decoders_;
    RtfParagraph paragraph_;
    RtfDocument document_;
};

// Code points counted as two terminal columns when wrapping.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Splits `line` into pieces of at most `width` columns.
void Wrap(const std::u16string& line, size_t width, std::vector<std::u16string>& out) {
    // A paragraph that starts with a bullet and a space has its continuation lines indented by two
    // spaces, so they line up with its text.
    const bool bulleted = line.size() > 2 && line[0] == u'\u2022' && line[1] == u' ';
    const std::u16string indent = bulleted ? u"  " : u"";
    std::u16string rest = line;
    bool first = true;
    // Each pass takes as many columns as fit, then cuts at the last space. With width 10, "• aaaa
    // bbbb cccc" becomes "• aaaa", "  bbbb" and "  cccc".
    while (true) {
        const std::u16string prefix = first ? u"" : indent;
        size_t columns = prefix.size();
        size_t i = 0;
        size_t lastSpace = std::u16string::npos;
        while (i < rest.size()) {
            char32_t c = rest[i];
            size_t units = 1;
            // A surrogate pair counts as one character, e.g. D83D DE00 becomes U+1F600. A high
            // surrogate at the very end counts alone.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < rest.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (rest[i + 1] - 0xDC00);
                units = 2;
            }
            const size_t w = IsWide(c) ? 2 : 1;
            // The i > 0 check takes at least one character per line, even one wider than the
            // width, so the loop always advances.
            if (columns + w > width && i > 0) {
                break;
            }
            if (c == u' ') {
                lastSpace = i;
            }
            columns += w;
            i += units;
        }
        if (i >= rest.size()) {
            out.push_back(prefix + rest);
            return;
        }
        size_t cut = i;
        size_t next = i;
        // When the break falls on a space, that space is dropped and the line ends just before it.
        if (rest[i] == u' ') {
            next = i + 1;  // the line is full just before a space
        } else if (lastSpace != std::u16string::npos && lastSpace > 0) {
            cut = lastSpace;
            next = lastSpace + 1;
        }
        out.push_back(prefix + rest.substr(0, cut));
        rest = rest.substr(next);
        // Leading spaces of each continuation line are dropped, so a run of spaces does not start
        // a line.
        while (!rest.empty() && rest.front() == u' ') {
            rest.erase(0, 1);
        }
        first = false;
        if (rest.empty()) {
            return;
        }
    }
}

}  // namespace

std::u16string RtfParagraph::Text() const {
    std::u16string text;
    for (const RtfRun& run : runs) {
        text += run.text;
    }
    return text;
}

RtfDocument ReadRtf(std::string_view rtf) {
    return Reader(rtf).Run();
}

// An empty paragraph, or an empty piece between line breaks, still gives one empty line, because
// Wrap pushes an empty rest as it is.
std::vector<std::u16string> RtfPlainLines(const RtfDocument& document, size_t width) {
    std::vector<std::u16string> lines;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        std::u16string text = paragraph.Text();
        for (char16_t& c : text) {
            // Tabs are replaced before wrapping, so each one counts as one column.
            if (c == u'\t') {
                c = u' ';
            }
        }
        size_t start = 0;
        while (true) {
            const size_t end = text.find(u'\n', start);
            const std::u16string line =
                text.substr(start, end == std::u16string::npos ? end : end - start);
            if (width > 0) {
                Wrap(line, width, lines);
            } else {
                lines.push_back(line);
            }
            if (end == std::u16string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    return lines;
}

}  // namespace kivra
