/*
 * Tests for the pass.ini credentials, read and written through ReadCredentialsFile and
 * WriteCredentialsFile in a fresh temporary card for each case. The serial is read from the first
 * line and the password from the second, with line ends, length limits and character boundaries
 * handled as shown. Writing must yield two CR LF lines, or fail without leaving a file behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "card/Credentials.h"
#include "support/TempCard.h"

using namespace kivra;
using kivra::test::TempCard;

namespace {

// One reading case: a label for failures, the raw bytes of pass.ini, and the expected UTF-16
// serial and password.
struct ReadCase {
    const char* what;
    std::string file;
    std::u16string serial;
    std::u16string password;
};

}  // namespace

TEST(ReadCredentialsFile, ReadsBothLinesAsTheToolWritesThem) {
    // "serial=" is 7 bytes and the 92 digits make 99, so the first read piece ends just before
    // what follows.
    const std::string longFirstLine = "serial=" + std::string(92, '7');  // 99 bytes, no line end
    // Keys are matched case-sensitively at the very start of their own line. The serial comes only
    // from line one and the password only from line two, so a byte-order mark or swapped lines
    // lose a value. Line ends are removed and leading spaces kept, and the serial is cut to 9
    // characters and the password to 19 UTF-16 units.
    const ReadCase cases[] = {
        {"CR LF", "serial=123456789\r\npass=abc\r\n", u"123456789", u"abc"},
        {"LF", "serial=123456789\npass=abc\n", u"123456789", u"abc"},
        {"CR CR LF", "serial=123456789\r\r\npass=abc\r\r\n", u"123456789", u"abc"},
        {"no final line end", "serial=12\npass=abc", u"12", u"abc"},
        {"12-digit serial cut to 9", "serial=123456789012\r\npass=abc\r\n", u"123456789", u"abc"},
        {"leading spaces kept", "serial= 12\r\npass= a b\r\n", u" 12", u" a b"},
        {"UTF-8 password", "serial=1\r\npass=\xE3\x83\x91\xC3\xA9\r\n", u"1", u"\u30D1\u00E9"},
        {"password cut to 19", "serial=1\r\npass=abcdefghijklmnopqrstuvwxyz\r\n", u"1",
         u"abcdefghijklmnopqrs"},
        {"password line first", "pass=abc\r\nserial=123456789\r\n", u"", u""},
        {"capital key", "Serial=123\r\npass=abc\r\n", u"", u"abc"},
        {"capital password key", "serial=123\r\nPass=abc\r\n", u"123", u""},
        {"byte-order mark", "\xEF\xBB\xBFserial=123\r\npass=abc\r\n", u"", u"abc"},
        {"key not at line start", " serial=123\r\npass=abc\r\n", u"", u"abc"},
        {"only the serial line", "serial=42\r\n", u"42", u""},
        {"empty file", "", u"", u""},
        {"blank first line", "\r\npass=abc\r\n", u"", u"abc"},
        // A first line over 99 bytes is read in two pieces; the second piece is line two.
        {"long first line", longFirstLine + "pass=secret\r\nignored\r\n", u"777777777", u"secret"},
        {"long first line, rest not a key", longFirstLine + "xx\r\npass=abc\r\n", u"777777777",
         u""},
    };
    // A new card per case, so no pass.ini carries over between cases.
    for (const auto& c : cases) {
        TempCard card;
        card.Write("pass.ini", c.file);
        const Credentials read = ReadCredentialsFile();
        EXPECT_EQ(read.serial, c.serial) << c.what;
        EXPECT_EQ(read.password, c.password) << c.what;
    }
}

// A missing pass.ini is no error; both values are simply empty.
TEST(ReadCredentialsFile, NoFileGivesEmptyValues) {
    TempCard card;
    const Credentials read = ReadCredentialsFile();
    EXPECT_TRUE(read.serial.empty());
    EXPECT_TRUE(read.password.empty());
}

// 18 units plus the 2-unit pair make 20, which exceeds 19, so the whole pair is dropped.
TEST(ReadCredentialsFile, PasswordCutNeverSplitsASurrogatePair) {
    TempCard card;
    // 18 letters, then U+1F600 (a surrogate pair in UTF-16), which does not fit in 19 units.
    card.Write("pass.ini", "serial=1\r\npass=" + std::string(18, 'a') + "\xF0\x9F\x98\x80\r\n");
    EXPECT_EQ(ReadCredentialsFile().password, std::u16string(18, u'a'));
}

TEST(WriteCredentialsFile, WritesTwoCrLfLinesInUtf8) {
    TempCard card;
    ASSERT_TRUE(WriteCredentialsFile(u"123456789", u"p\u00E4ss \u30D1"));
    EXPECT_EQ(card.Read("pass.ini"), "serial=123456789\r\npass=p\xC3\xA4ss \xE3\x83\x91\r\n");

    const Credentials read = ReadCredentialsFile();
    EXPECT_EQ(read.serial, u"123456789");
    EXPECT_EQ(read.password, u"p\u00E4ss \u30D1");

    // A second write replaces the first whole.
    ASSERT_TRUE(WriteCredentialsFile(u"1", u""));
    EXPECT_EQ(card.Read("pass.ini"), "serial=1\r\npass=\r\n");
}

// A line counts its CR LF. "serial=" plus 90 letters plus CR LF makes 99 bytes, so the serial is
// not cut to 9 on writing. The password line would reach 100 bytes with é, so é is dropped.
TEST(WriteCredentialsFile, KeepsEachLineWithin99BytesAtACharacterBoundary) {
    TempCard card;
    // 91 letters and a two-byte character: the character would end at byte 100 of the line.
    const std::u16string password = std::u16string(91, u'b') + u"\u00E9";
    ASSERT_TRUE(WriteCredentialsFile(std::u16string(120, u'a'), password));
    const std::string expected =
        "serial=" + std::string(90, 'a') + "\r\n" + "pass=" + std::string(91, 'b') + "\r\n";
    EXPECT_EQ(card.Read("pass.ini"), expected);
}

// A folder named pass.ini cannot be replaced. The write returns false, the folder stays, and that
// folder is the only entry on the card.
TEST(WriteCredentialsFile, FailureIsReportedAndLeavesNoFileBehind) {
    TempCard card;
    std::filesystem::create_directory(card.root() / "pass.ini");  // cannot be replaced by a file
    EXPECT_FALSE(WriteCredentialsFile(u"123", u"abc"));
    EXPECT_TRUE(std::filesystem::is_directory(card.root() / "pass.ini"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(card.root())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left on the card";
}
