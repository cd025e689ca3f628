// The reference server's checks on outside input and the limits of its list format.
#include "server/FileListReply.h"
#include "server/InputChecks.h"
#include "server/RegistrationForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra::server {
namespace {

// Each case pairs a folder name with whether IsSafeRelativeDir accepts it. Accepted names are
// relative, '/'-separated segments. Refused: dot segments, a leading, trailing or doubled '/', a
// backslash, a drive-style colon, control bytes and the invalid byte sequences. One 1025-byte
// segment is refused, while two 255-byte segments joined by '/' pass.
TEST(ServerInputChecks, LogFolderMustStayRelativeAndPlain) {
    const struct {
        std::string dir;
        bool ok;
    } cases[] = {
        {"2014", true},
        {"2014/03", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC/x y", true},
        {"..", false},
        {"a/..", false},
        {"../a", false},
        {".", false},
        {"a/./b", false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"", false},
        {"a\\b", false},
        {"C:", false},
        {"C:/a", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"\xC0\xAF", false},      // overlong '/'
        {"\xED\xA0\x80", false},  // surrogate
        {std::string(1025, 'a'), false},
        {std::string(255, 'a') + "/" + std::string(255, 'b'), true},
    };
    for (const auto& c : cases) {
        // Streaming c.dir names the failing case in the test output.
        EXPECT_EQ(c.ok, IsSafeRelativeDir(c.dir)) << c.dir;
    }
    // A plain file name may be 255 bytes but not 256.
    EXPECT_TRUE(IsPlainFileName(std::string(255, 'a')));
    EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
}

// A Host header is accepted only when it names a host, optionally with a port or as a bracketed
// IPv6 address. Anything that could shift the URL it is put into is refused: a '/', an '@', a
// space, an empty, six-digit or non-numeric port, an unclosed bracket, an empty value or non-ASCII
// bytes.
TEST(ServerInputChecks, HostHeaderCannotChangeTheAddressItIsPutInto) {
    const struct {
        const char* host;
        bool ok;
    } cases[] = {
        {"127.0.0.1:8470", true},
        {"updates.example.com", true},
        {"[::1]:8470", true},
        {"evil.com/path", false},
        {"a@b", false},
        {"a b", false},
        {"host:", false},
        {"host:123456", false},
        {"host:80x", false},
        {"[::1", false},
        {"", false},
        {"\xE6\x97\xA5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ok, IsValidHostHeader(c.host)) << c.host;
    }
}

TEST(ServerInputChecks, SerialNumbersAreSafeFolderNames) {
    for (const char* ok : {"123456789", "AB-12_3.x"}) {
        EXPECT_TRUE(IsSafeSerial(ok)) << ok;
    }
    // Refused: empty names, dot names or names starting with '.', separators of either kind,
    // spaces and non-ASCII bytes.
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "a b", "\xE6\x97\xA5"}) {
        EXPECT_FALSE(IsSafeSerial(bad)) << bad;
    }
    // A 65-character serial is refused.
    EXPECT_FALSE(IsSafeSerial(std::string(65, '1')));
}

// A field is hex pairs ending in exactly one "00" that is dropped, so "61626300" becomes 61 62 63,
// "abc", and "00" alone becomes "". Refused: no terminator, an odd digit count, trailing text, a
// second zero (inside or at the end), non-hex digits and decoded bytes that are not valid text.
TEST(ServerRegistrationForm, HexFieldsDecodeOnlyWithOneTerminatingZero) {
    EXPECT_EQ("abc", DecodeHexField("61626300"));
    EXPECT_EQ("", DecodeHexField("00"));
    EXPECT_EQ("\xE5\xB1\xB1", DecodeHexField("e5b1b100"));
    for (const char* bad : {"", "0", "61", "6100 ", "0000", "61006100", "GG00", "FF00", "C0AF00"}) {
        EXPECT_FALSE(DecodeHexField(bad)) << bad;
    }
    // The form's longest value is 765 bytes; 1000 is the most a field may carry.
    std::string hex;
    // 1000 pairs of "61" make 2000 hex digits, 1000 bytes of 'a'.
    for (int i = 0; i < 1000; ++i) {
        hex += "61";
    }
    EXPECT_EQ(std::string(1000, 'a'), DecodeHexField(hex + "00"));
    // One more byte, 1001 in all, exceeds the limit and decodes to nothing.
    EXPECT_FALSE(DecodeHexField(hex + "6100"));
}

// Builds a ListedFile with only path and size set, for the encoding cases below.
ListedFile File(std::string path, uint64_t size) {
    ListedFile file;
    file.path = std::move(path);
    file.size = size;
    return file;
}

// The reply is a 4-byte header followed by 284-byte records. A record holds the path with its NUL
// at offset 247, so at most 247 path bytes, and a 4-byte size at offset 248. A 248-byte path or a
// size of 2^32 cannot fit and is refused.
TEST(ServerFileList, RefusesWhatTheRecordsCannotCarry) {
    std::string reply, error;
    EXPECT_TRUE(EncodeFileList({File(std::string(247, 'p'), 0xFFFFFFFFu)}, &reply, &error));
    EXPECT_EQ(4u + 284u, reply.size());
    EXPECT_EQ(std::string("\xFF\xFF\xFF\xFF"), reply.substr(4 + 248, 4));
    EXPECT_EQ('\0', reply[4 + 247]);

    EXPECT_FALSE(EncodeFileList({File(std::string(248, 'p'), 1)}, &reply, &error));
    EXPECT_FALSE(EncodeFileList({File("big", 0x100000000ull)}, &reply, &error));

    std::vector<ListedFile> many(65535, File("f", 1));
    ASSERT_TRUE(EncodeFileList(many, &reply, &error));
    // Header bytes 2 and 3 carry the count, so 65535 files gives 0xFF 0xFF and a 65536th is
    // refused with an error naming the limit.
    EXPECT_EQ('\xFF', reply[2]);
    EXPECT_EQ('\xFF', reply[3]);
    many.push_back(File("f", 1));
    EXPECT_FALSE(EncodeFileList(many, &reply, &error));
    EXPECT_NE(std::string::npos, error.find("65535"));
}

}  // namespace
}  // namespace kivra::server
