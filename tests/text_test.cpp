/*
 * Checks the text conversions the program relies on. UTF-8 and UTF-16 are converted both ways, and
 * invalid, truncated or unpaired input becomes U+FFFD instead of being dropped or overread.
 * Latin-1 is checked with '?' for characters outside it. FormatText is checked with the
 * printf-like conversions the message catalogue uses, including what stays visible when arguments
 * are missing. The last test shows which characters EscapeFormValue escapes in a form body and
 * which it leaves as typed.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace kivra;

TEST(Utf8ToUtf16, DecodesValidTextOfEveryLength) {
    EXPECT_EQ(Utf8ToUtf16("abc"), u"abc");
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(Utf8ToUtf16("\xE3\x80\x92"), u"\u3012");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // The explicit length keeps the embedded NUL, which a plain literal would end at, so this
    // shows the decoder carries NUL through as an ordinary character.
    EXPECT_EQ(Utf8ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf8ToUtf16, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Each bad sequence yields replacement characters, never an exception or silently dropped
    // text. The C0 case gives two because neither byte can begin a valid sequence, while the other
    // bad or cut-off prefixes collapse to one.
    const Case cases[] = {
        {"\x80", u"\uFFFD"},                    // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong form: C0 is never valid
        {"\xE0\x80\xAF", u"\uFFFD"},            // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD"},            // a surrogate encoded in UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD"},        // above U+10FFFF
        {"\xE3\x80", u"\uFFFD"},                // cut off by the end: no overread
        {"\xE3\x80" "A", u"\uFFFDA"},           // cut off by an ASCII byte, which survives
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        // The message reports only the byte count because the raw input bytes may not print
        // readably.
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << "input of " << c.in.size() << " bytes";
    }
}

TEST(Utf16ToUtf8, EncodesAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u3012\U0001F600"), "a\xC3\xA9\xE3\x80\x92\xF0\x9F\x98\x80");
    // A lone high surrogate, a lone low one, and a high one followed by a non-surrogate each
    // become the three-byte UTF-8 form of U+FFFD, and a following character survives.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
}

TEST(Latin1, MapsOneBytePerCharacter) {
    EXPECT_EQ(Utf16ToLatin1(u"Net\u00E9"), "Net\xE9");
    EXPECT_EQ(Latin1ToUtf16("\xE9\xFF"), u"\u00E9\u00FF");
    // A character above U+00FF has no Latin-1 byte and becomes '?'.
    EXPECT_EQ(Utf16ToLatin1(u"\u3012"), "?");
}

TEST(FormatText, FillsTheCatalogueConversions) {
    EXPECT_EQ(FormatText(u"Cannot create file (%d)", {1003}), u"Cannot create file (1003)");
    EXPECT_EQ(FormatText(u" - %d bytes:", {-5}), u" - -5 bytes:");
    EXPECT_EQ(FormatText(u"%s App. ( v %s )", {u"UPDATE", u"3.1.0"}), u"UPDATE App. ( v 3.1.0 )");
    // %% yields one '%' and %lu takes unsigned arguments; the next case shows the largest 32-bit
    // unsigned value printing whole.
    EXPECT_EQ(FormatText(u"%s - %lu%% (%lu B)", {u"a.bin", 100u, 200u}), u"a.bin - 100% (200 B)");
    EXPECT_EQ(FormatText(u"%d/%d %s", {0, 0, u"Files"}), u"0/0 Files");
    EXPECT_EQ(FormatText(u"%lu", {4294967295u}), u"4294967295");
}

TEST(FormatText, MissingArgumentsAndUnknownConversionsStayVisible) {
    EXPECT_EQ(FormatText(u"%s and %s", {u"one"}), u"one and %s");
    // %x is no known conversion and a lone trailing % has nothing after it, so both are copied as
    // written and the argument 1 goes unused.
    EXPECT_EQ(FormatText(u"%x %", {1}), u"%x %");
}

#include "net/FormEncoding.h"

TEST(EscapeFormValue, EscapesOnlyWhatChangesTheBodysMeaning) {
    EXPECT_EQ(EscapeFormValue(u"a&b"), u"a%26b");
    // '%', '+' and '=' are escaped because a form decoder would read them as an escape, a space
    // and a key separator; '/', '?', '#', spaces and non-ASCII letters pass through.
    EXPECT_EQ(EscapeFormValue(u"100%+x=y"), u"100%25%2Bx%3Dy");
    EXPECT_EQ(EscapeFormValue(u"plain text \u00E9/?#"), u"plain text \u00E9/?#");
}
