/*
 * Tests an RTF reader that turns a document into paragraphs of formatted runs, and RtfPlainLines,
 * which flattens those paragraphs into text lines, optionally wrapped at a width. The built-in
 * policy documents are read back and compared with text files from the test data directory. Small
 * hand-written documents cover control words, Unicode escapes with their fallback bytes, code
 * pages chosen by a font's charset, formatting that follows groups, and documents that are cut
 * short or damaged. Results are converted to UTF-8 before comparing so that failures print
 * readable text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "registration/PolicyDocuments.h"
#include "registration/RtfReader.h"

using namespace kivra;

namespace {

// The lines the policy generator wrote beside the document: the text it put into the RTF.
std::vector<std::u16string> FixtureLines(const char* name) {
    // Binary mode keeps bytes as written. A file that cannot be opened fails the EXPECT and yields
    // no lines, which the size check then also reports.
    std::ifstream in(std::string(KIVRA_TEST_DATA_DIR) + "/registration/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<std::u16string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(Utf8ToUtf16(line));
    }
    return lines;
}

// Joins paragraph texts with '|' so one string shows both the text and the breaks. The separator
// is added only after something has been written, so an empty first paragraph leaves no mark.
std::u16string Text(const char* rtf) {
    std::u16string all;
    for (const RtfParagraph& p : ReadRtf(rtf).paragraphs) {
        if (!all.empty()) {
            all += u'|';
        }
        all += p.Text();
    }
    return all;
}

void ExpectSameLines(const std::vector<std::u16string>& actual,
                     const std::vector<std::u16string>& expected) {
    // ASSERT stops before indexing past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(Utf16ToUtf8(actual[i]), Utf16ToUtf8(expected[i])) << "line " << i;
    }
}

}  // namespace

TEST(RtfReader, PoliciesReadBackAsTheirSourceText) {
    // Without a width each paragraph gives one line, which must equal the matching fixture line.
    ExpectSameLines(RtfPlainLines(ReadRtf(PolicyDocumentText(kPolicyEnglish))),
                    FixtureLines("policy_en.txt"));
    ExpectSameLines(RtfPlainLines(ReadRtf(PolicyDocumentText(kPolicyJapanese))),
                    FixtureLines("policy_ja.txt"));
}

// A reader that ignores \uN sees only the Shift-JIS bytes after each one: they must spell the
// same text.
TEST(RtfReader, JapaneseFallbackBytesDecodeToTheSameText) {
    const std::string document = PolicyDocumentText(kPolicyJapanese);
    std::string withoutUnicode;
    for (size_t i = 0; i < document.size(); ++i) {
        size_t digits = i + 2 < document.size() && document[i + 2] == '-' ? i + 3 : i + 2;
        if (document.compare(i, 2, "\\u") == 0 && digits < document.size() &&
            std::isdigit(static_cast<unsigned char>(document[digits]))) {
            while (digits < document.size() &&
                   std::isdigit(static_cast<unsigned char>(document[digits]))) {
                ++digits;
            }
            i = digits - 1;  // drop "\uN", keep what follows
        } else {
            withoutUnicode.push_back(document[i]);
        }
    }
    // No escape may remain, so the reader can only use the fallback bytes.
    ASSERT_EQ(withoutUnicode.find("\\u1"), std::string::npos);
    ASSERT_EQ(withoutUnicode.find("\\u-"), std::string::npos);
    ExpectSameLines(RtfPlainLines(ReadRtf(withoutUnicode)), FixtureLines("policy_ja.txt"));
}

TEST(RtfReader, PolicyHeadingsAreBoldAndLarger) {
    const RtfDocument document = ReadRtf(PolicyDocumentText(kPolicyJapanese));
    // Paragraph 0 is the title, 1 is body text, and 3 is the first numbered heading.
    ASSERT_GE(document.paragraphs.size(), 4u);
    const RtfRun& title = document.paragraphs[0].runs.at(0);
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.fontSize, 28);
    const RtfRun& body = document.paragraphs[1].runs.at(0);
    EXPECT_FALSE(body.bold);
    EXPECT_EQ(body.fontSize, 18);
    const RtfRun& heading = document.paragraphs[3].runs.at(0);
    EXPECT_TRUE(heading.bold);
    EXPECT_EQ(heading.fontSize, 20);
    EXPECT_EQ(heading.text, u"1. \u8CAC\u4EFB\u8005");  // 責任者
}

TEST(RtfReader, RunsCarryTheirFontTableNames) {
    // \deff0 makes f0 the default, so "a" is Arial before any \f. A run ends at each font change.
    // Leaving the group {\f0 c} restores f1, and \f7 names no table entry.
    const RtfDocument document = ReadRtf(
        R"({\rtf1\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fnil\fcharset128 MS UI Gothic;}})"
        R"(a\f1 b{\f0 c}\f7 d})");
    ASSERT_EQ(document.paragraphs.size(), 1u);
    const auto& runs = document.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].fontName, u"Arial");
    EXPECT_EQ(runs[1].fontName, u"MS UI Gothic");
    EXPECT_EQ(runs[2].fontName, u"Arial");
    EXPECT_EQ(runs[3].fontName, u"") << "a font the table does not name";
    EXPECT_EQ(runs[3].text, u"d");
}

TEST(RtfReader, TextAndSymbols) {
    const struct {
        const char* rtf;
        std::u16string text;  // paragraphs joined by '|'
    } cases[] = {
        {R"({\rtf1 one\par two\line three\par})", u"one|two\nthree"},
        {R"({\rtf1 last paragraph without par})", u"last paragraph without par"},
        {R"({\rtf1 a\tab b\bullet\endash\emdash\lquote\rquote\ldblquote\rdblquote})",
         u"a\tb\u2022\u2013\u2014\u2018\u2019\u201C\u201D"},
        {R"({\rtf1 a\~b\-c\_d\{\}\\e})", u"a\u00A0bc\u2011d{}\\e"},
        {"{\\rtf1 line ends\r\n in the source\\\nare not text}",
         u"line ends in the source|are not text"},
        // Unicode escapes and their fallbacks.
        {R"({\rtf1\uc1 x\u233e y})", u"x\u00E9 y"},
        {R"({\rtf1\uc2\u-30150\'90\'66\u26412\'96\'7bZ})", u"\u8A3A\u672CZ"},
        {R"({\rtf1\uc0\u26412 A})", u"\u672CA"},
        {R"({\rtf1\uc1{\uc0\u26412}\u26412?X})", u"\u672C\u672CX"},
        {R"({\rtf1\uc2\u26412{}ab})", u"\u672Cab"},  // a group ends the fallback
        {R"({\rtf1\u-10179\'3f\u-8704\'3f})", u"\U0001F600"},
        // Code pages: Windows-1252 by default, Shift-JIS in a font of charset 128.
        {R"({\rtf1\ansi\'e9\'80\'81})", u"\u00E9\u20AC\uFFFD"},
        {R"({\rtf1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset128 J;}}\f1\'96\'7b\'83[\f0\'e9})",
         u"\u672C\u30BC\u00E9"},
        {R"({\rtf1{\fonttbl{\f1\fcharset128 J;}}\f1 ab\'96})", u"ab\uFFFD"},
        // Destinations are not text.
        {R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}{\*\generator g;})"
         R"({\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}{\*\unknown z}Body})",
         u"Body"},
        // Damaged documents still give their text and never read past the end.
        {R"(}{\rtf1 x)", u"x"},
        {R"({\rtf1 x\)", u"x"},
        {R"({\rtf1 x\'4)", u"x"},
        {R"({\rtf1 a}trailing)", u"a"},
        {"", u""},
    };
    // The RTF source is printed to identify the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(Text(c.rtf)), Utf16ToUtf8(c.text)) << c.rtf;
    }
}

TEST(RtfReader, CharacterFormattingFollowsGroupsAndPlain) {
    const RtfDocument document =
        ReadRtf(R"({\rtf1\fs20 a{\b b\i c}d\ul e\ulnone f\b\fs32 g\plain h\b1 i\b0 j})");
    ASSERT_EQ(document.paragraphs.size(), 1u);
    const auto& runs = document.paragraphs[0].runs;
    struct Expected {
        std::u16string text;
        bool bold, italic, underline;
        int size;
    };
    const std::vector<Expected> expected = {
        {u"a", false, false, false, 20}, {u"b", true, false, false, 20},
        {u"c", true, true, false, 20},   {u"d", false, false, false, 20},
        {u"e", false, false, true, 20},  {u"f", false, false, false, 20},
        {u"g", true, false, false, 32},  {u"h", false, false, false, 24},
        {u"i", true, false, false, 24},  {u"j", false, false, false, 24},
    };
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, expected[i].text) << i;
        EXPECT_EQ(runs[i].bold, expected[i].bold) << i;
        EXPECT_EQ(runs[i].italic, expected[i].italic) << i;
        EXPECT_EQ(runs[i].underline, expected[i].underline) << i;
        EXPECT_EQ(runs[i].fontSize, expected[i].size) << i;
    }
}

TEST(RtfReader, PlainLinesWrapAtTheTerminalWidth) {
    const RtfDocument document = ReadRtf(
        "{\\rtf1 Press Accept to agree to this policy.\\par"
        "\\bullet\\tab your telephone and fax numbers;\\par"
        "\\u26412?\\u26412?\\u26412?\\u26412?\\u26412?\\u26412?\\u26412?abc\\par\\par}");
    // At width 16, words wrap at spaces: "Press Accept to" is 15 columns, and adding " agree"
    // would make 21. The bullet paragraph prints the bullet and a space, and its wrapped lines are
    // indented by two spaces. Seven 本 plus "ab" fill the line, and "c" wraps, so each 本 takes two
    // columns: 7 × 2 + 2 = 16. The trailing empty paragraph gives an empty line.
    EXPECT_EQ(
        RtfPlainLines(document, 16),
        (std::vector<std::u16string>{u"Press Accept to", u"agree to this", u"policy.",
                                     u"\u2022 your telephone", u"  and fax", u"  numbers;",
                                     u"\u672C\u672C\u672C\u672C\u672C\u672C\u672Cab", u"c", u""}));
    // Without a width each paragraph is one line.
    EXPECT_EQ(RtfPlainLines(document).size(), 4u);
}

// A document cut off anywhere (a broken download, a damaged file) is read without reading past
// its end; what was whole before the cut survives.
TEST(RtfReader, DocumentCutAtEveryByte) {
    const std::string rtf =
        R"({\rtf1\ansi\ansicpg1252\deff0\uc2{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset128 J;}})"
        R"({\*\generator g;}\pard\f1\fs28{\b \u26412\'96\'7b}\par\f0\fs-5 x\'e9\tab\~\{\}\\)"
        R"(\u-30150\'90\'66\line\bullet\b1 end\par})";
    // Parses every prefix of the document, from empty to whole.
    for (size_t cut = 0; cut <= rtf.size(); ++cut) {
        const RtfDocument document = ReadRtf(std::string_view(rtf).substr(0, cut));
        if (cut >= rtf.find("}\\par\\f0") + 5) {
            ASSERT_FALSE(document.paragraphs.empty()) << cut;
            EXPECT_EQ(document.paragraphs[0].Text(), u"\u672C") << cut;
        }
    }
}
