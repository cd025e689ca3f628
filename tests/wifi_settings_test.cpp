/*
 * Checks the 280-byte WiFi settings record and the 284-byte file that stores it with a
 * little-endian checksum. The tests cover field offsets, one-byte text encoding, the checksum,
 * reading from a stream with its error codes, defaults built from a serial, line-break trimming,
 * and loading and saving on a temporary card. FileOf builds the bytes a valid file should hold,
 * and StreamOf feeds bytes to ReadWiFiSettings through a temporary file. The save tests also check
 * that no other entry is left in the wifi folder, even when a write fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/resource.h>

#include "support/TempCard.h"
#include "wifi/WiFiSettings.h"

using namespace kivra;
using kivra::test::TempCard;

namespace {

constexpr const char* kSettings = "wifi/wifisettings.dat";

// Copies the record's raw bytes so they can be compared as strings.
std::string RecordBytes(const WiFiSettingsRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

// Lowest byte first. For example, 0xC0A8010A gives 0A 01 A8 C0.
std::string LittleEndian(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
    return out;
}

// The file a record makes: its 280 bytes and their checksum.
std::string FileOf(const WiFiSettingsRecord& record) {
    // The checksum follows right after the record, at offsets 280 to 283.
    return RecordBytes(record) + LittleEndian(WiFiChecksum(record));
}

// A record with every field set, text tails behind terminators and reserved bytes included.
WiFiSettingsRecord SampleRecord() {
    WiFiSettingsRecord record;
    for (size_t i = 0; i < WiFiSettingsRecord::kSize; ++i) {
        // Fills every byte with i*7+1 so that reserved bytes and text tails after the terminators
        // carry recognizable values that a save must keep.
        record.bytes()[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    record.setMode(WiFiMode::Client);
    record.SetText(WiFiTextField::standaloneSsid, u"Standalone net");
    record.SetText(WiFiTextField::standalonePassword, u"secret one");
    record.setStandaloneSecurity(WiFiSecurity::WPA);
    record.SetText(WiFiTextField::clientSsid, u"Office");
    record.SetText(WiFiTextField::clientPassword, u"pa\u00DF");
    // A raw 3 with no named WiFiSecurity value, used to show that it survives a load and save
    // unchanged.
    record.setClientSecurity(3);
    record.setClientIpMode(WiFiIpMode::Manual);
    record.setClientIpAddress(0xC0A8010A);
    return record;
}

std::FILE* StreamOf(const std::string& bytes) {
    // The bytes are written to an anonymous temporary file and rewound, so reading starts at
    // offset 0.
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

}  // namespace

// Layout: mode at 0, standalone SSID at 4 and password at 68 (64 bytes each), standalone security
// at 132, client SSID at 136 and password at 200, client security at 264, IP mode at 268 and
// address at 272 to 275. Each number is stored as 4 little-endian bytes.
TEST(WiFiSettingsRecord, FieldsLieAtTheirOffsetsLittleEndian) {
    WiFiSettingsRecord record;
    record.setMode(WiFiMode::Client);
    record.SetText(WiFiTextField::standaloneSsid, u"A");
    record.SetText(WiFiTextField::standalonePassword, u"B");
    record.setStandaloneSecurity(WiFiSecurity::WPA2);
    record.SetText(WiFiTextField::clientSsid, u"C");
    record.SetText(WiFiTextField::clientPassword, u"D");
    record.setClientSecurity(WiFiSecurity::WPA);
    record.setClientIpMode(WiFiIpMode::Manual);
    record.setClientIpAddress(0xC0A8010A);  // 192.168.1.10

    std::string expected(280, '\0');
    expected[0] = 1;
    expected[4] = 'A';
    expected[68] = 'B';
    expected[132] = 2;
    expected[136] = 'C';
    expected[200] = 'D';
    expected[264] = 1;
    expected[268] = 1;
    expected.replace(272, 4, "\x0A\x01\xA8\xC0");
    EXPECT_EQ(RecordBytes(record), expected);
    EXPECT_EQ(record.clientIpAddress(), 0xC0A8010Au);

    // The mode is a signed 32-bit value, so -2 is stored as FE FF FF FF and reads back as -2.
    record.setMode(-2);
    EXPECT_EQ(record.mode(), -2);
    EXPECT_EQ(RecordBytes(record).substr(0, 4), "\xFE\xFF\xFF\xFF");
}

TEST(WiFiChecksum, IsDjb2OverAllRecordBytes) {
    WiFiSettingsRecord record;
    // Fixed checksum values for an empty record and for one with a standalone SSID set. Any change
    // to the formula or to which bytes are covered changes them.
    EXPECT_EQ(WiFiChecksum(record), 0x6B3F5405u);
    record.SetText(WiFiTextField::standaloneSsid, u"VRK-X-ABC123");
    EXPECT_EQ(WiFiChecksum(record), 0x2195E626u);
}

TEST(WiFiSettingsRecord, TextFieldsHoldOneBytePerCharacterWithin64Bytes) {
    WiFiSettingsRecord record;
    // A marker in the next field's first byte shows whether a write spills over.
    record.bytes()[68] = 'x';  // first byte of the next field

    const std::u16string exactly64(64, u'n');
    record.SetText(WiFiTextField::standaloneSsid, exactly64);
    // Exactly 64 characters fill the field with no terminator, and Text still stops at the field
    // end.
    EXPECT_EQ(RecordBytes(record).substr(4, 65), std::string(64, 'n') + "x");  // no terminator
    EXPECT_EQ(record.Text(WiFiTextField::standaloneSsid), exactly64);

    // Longer text is cut to 64 bytes, and the next field's marker stays intact.
    record.SetText(WiFiTextField::standaloneSsid, std::u16string(70, u'm'));
    EXPECT_EQ(record.Text(WiFiTextField::standaloneSsid), std::u16string(64, u'm'));
    EXPECT_EQ(record.bytes()[68], 'x');

    // A shorter value ends with one zero byte; the old tail behind it stays.
    record.SetText(WiFiTextField::standaloneSsid, u"ab");
    EXPECT_EQ(RecordBytes(record).substr(4, 5), std::string("ab\0mm", 5));
    EXPECT_EQ(record.Text(WiFiTextField::standaloneSsid), u"ab");
    // An empty value writes only the zero at offset 4, so "\0b\0" remains: the old 'b' and the
    // earlier terminator.
    record.SetTextBytes(WiFiTextField::standaloneSsid, std::string_view());
    EXPECT_EQ(RecordBytes(record).substr(4, 3), std::string("\0b\0", 3));

    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // Characters up to U+00FF become their own byte; others become '?'. A surrogate pair counts as
    // one character, and the text stops at an embedded zero.
    const Case cases[] = {
        {u"Caf\u00E9 \u00FF", "Caf\xE9 \xFF"},
        {u"\u3012net", "?net"},    // no byte for it: replaced
        {u"a\U0001F600b", "a?b"},  // one character, one '?'
        {std::u16string(u"a\0b", 3), "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WiFiTextBytes(c.text), c.bytes);
    }
    record.SetText(WiFiTextField::clientPassword, u"p\u00E4ss");
    EXPECT_EQ(record.TextBytes(WiFiTextField::clientPassword), "p\xE4ss");
    EXPECT_EQ(record.Text(WiFiTextField::clientPassword), u"p\u00E4ss");
}

TEST(ReadWiFiSettings, ReportsEachWayAFileFails) {
    const WiFiSettingsRecord sample = SampleRecord();
    const std::string good = FileOf(sample);
    std::string badChecksum = good;
    // Flips one bit of the checksum's last byte, so the record is intact but does not match.
    badChecksum[283] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    // 0 means the first 284 bytes are valid and anything after them is ignored. -2 means the
    // record is shorter than 280 bytes, -3 that the checksum is cut short, and -4 a mismatch.
    const Case cases[] = {
        {"valid", good, 0},
        {"longer, first 284 bytes valid", good + "trailing", 0},
        {"empty", "", -2},
        {"279 bytes", good.substr(0, 279), -2},
        {"283 bytes", good.substr(0, 283), -3},
        {"checksum differs", badChecksum, -4},
    };
    for (const auto& c : cases) {
        WiFiSettingsRecord record;
        EXPECT_EQ(ReadWiFiSettings(StreamOf(c.bytes), record), c.result) << c.what;
        // On any failure the record is left with all 280 bytes zero, not partly filled.
        EXPECT_EQ(RecordBytes(record), c.result == 0 ? RecordBytes(sample) : std::string(280, '\0'))
            << c.what;
    }
    WiFiSettingsRecord record;
    // A null stream returns -1.
    EXPECT_EQ(ReadWiFiSettings(nullptr, record), -1);
}

TEST(ResetWiFiSettings, NamesTheStandaloneNetworkAfterTheSerial) {
    struct Case {
        std::u16string serial;
        std::string ssid;
    };
    // Reset clears all 280 bytes and writes VRK-X- plus at most 20 serial bytes at offset 4. A
    // 25-character serial keeps its first 20, and an empty serial leaves just VRK-X-.
    const Case cases[] = {
        {u"ABC123", "VRK-X-ABC123"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXY", "VRK-X-ABCDEFGHIJKLMNOPQRST"},  // 25 characters: 20 kept
        {u"", "VRK-X-"},
    };
    for (const auto& c : cases) {
        WiFiSettingsRecord record = SampleRecord();
        ResetWiFiSettings(record, WiFiSerialBytes(c.serial));
        std::string expected(280, '\0');
        expected.replace(4, c.ssid.size(), c.ssid);
        EXPECT_EQ(RecordBytes(record), expected);
    }
}

TEST(TrimLineBreaks, CutsEachTextAtItsFirstCrThenLf) {
    struct Case {
        std::string value;
        std::string trimmed;
    };
    // Each text is cut at its first CR, then what remains is cut at its first LF. For example,
    // "A\nB\rC" becomes "A\nB" and then "A".
    const Case cases[] = {
        {"Net\r\n", "Net"},
        {"A\nB\rC", "A"},
        {"A\rB\nC", "A"},
        {"\nX", ""},
        {"plain", "plain"},
        {std::string(63, 'x') + "\r", std::string(63, 'x')},  // a full 64-byte field
    };
    for (WiFiTextField field : {WiFiTextField::standaloneSsid, WiFiTextField::standalonePassword,
                                WiFiTextField::clientSsid, WiFiTextField::clientPassword}) {
        for (const auto& c : cases) {
            WiFiSettingsRecord record;
            record.SetTextBytes(field, c.value);
            TrimLineBreaks(record);
            EXPECT_EQ(record.TextBytes(field), c.trimmed) << static_cast<size_t>(field);
        }
    }
    // A line break behind the terminator is not part of the value and stays.
    WiFiSettingsRecord record;
    // Bytes after the terminator are not part of the value, so the CR and LF at offsets 139 and
    // 140 stay untouched.
    record.SetTextBytes(WiFiTextField::clientSsid, std::string("ab\0\r\n", 5));
    TrimLineBreaks(record);
    EXPECT_EQ(RecordBytes(record).substr(136, 5), std::string("ab\0\r\n", 5));
}

TEST(LoadWiFiSettings, ValidFileLoadsAndUnusableFilesGiveDefaults) {
    WiFiSettingsRecord withBreak = SampleRecord();
    withBreak.SetText(WiFiTextField::standaloneSsid, u"Net\r\n");
    WiFiSettingsRecord trimmed = withBreak;
    TrimLineBreaks(trimmed);
    const std::string good = FileOf(withBreak);
    std::string badChecksum = good;
    // Flips a bit in a record byte inside the standalone SSID, so the stored checksum no longer
    // matches.
    badChecksum[5] ^= 0x20;

    WiFiSettingsRecord defaults;
    ResetWiFiSettings(defaults, "ABC123");

    struct Case {
        const char* what;
        std::optional<std::string> file;  // nothing: no wifi folder at all
        const WiFiSettingsRecord& expected;
    };
    // A valid file, even a longer one, loads with its line breaks trimmed. A short file, a
    // checksum mismatch or a missing folder gives the defaults for serial ABC123 in place of the
    // earlier content.
    const Case cases[] = {
        {"valid 284 bytes", good, trimmed},
        {"longer file", good + std::string(16, '\xAA'), trimmed},
        {"283 bytes", good.substr(0, 283), defaults},
        {"checksum differs", badChecksum, defaults},
        {"no wifi folder", std::nullopt, defaults},
    };
    for (const auto& c : cases) {
        TempCard card;
        if (c.file) {
            card.Write(kSettings, *c.file);
        }
        WiFiSettingsRecord record = SampleRecord();
        LoadWiFiSettings(record, "ABC123");
        EXPECT_EQ(RecordBytes(record), RecordBytes(c.expected)) << c.what;
        // Loading never writes: an existing file keeps its bytes, and a missing wifi folder is not
        // created.
        if (c.file) {
            EXPECT_EQ(card.Read(kSettings), *c.file) << c.what << ": loading changed the file";
        } else {
            EXPECT_FALSE(card.Exists("wifi")) << c.what;
        }
    }
}

TEST(SaveWiFiSettings, LoadThenSaveCarriesEveryByteThrough) {
    TempCard card;
    // Reserved bytes, text tails, a security of 3: nothing is interpreted on the way.
    const WiFiSettingsRecord sample = SampleRecord();
    ASSERT_EQ(sample.clientSecurity(), 3);
    card.Write(kSettings, FileOf(sample) + "extra bytes");

    WiFiSettingsRecord record;
    LoadWiFiSettings(record, "");
    // Reserved bytes and the raw security value 3 come through the load unchanged.
    EXPECT_EQ(record.reserved(), sample.reserved());
    EXPECT_EQ(record.clientSecurity(), 3);
    ASSERT_TRUE(SaveWiFiSettings(record));

    const std::string saved = card.Read(kSettings);
    // Save rewrites the whole file as exactly 284 bytes, dropping the bytes that followed the
    // checksum.
    ASSERT_EQ(saved.size(), 284u);  // the extra bytes are gone
    EXPECT_EQ(saved, FileOf(sample));
    EXPECT_EQ(saved.substr(272, 4), "\x0A\x01\xA8\xC0");
    EXPECT_EQ(saved.substr(280), LittleEndian(WiFiChecksum(sample)));

    WiFiSettingsRecord again;
    LoadWiFiSettings(again, "");
    EXPECT_EQ(again.clientIpAddress(), 0xC0A8010Au);

    // Only the settings file is in the folder: no temporary file was left.
    size_t entries = 0;
    // Exactly one entry in the folder means nothing besides the settings file was left behind.
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(card.root() / "wifi")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(SaveWiFiSettings, WithoutWifiFolderFailsAndCreatesNothing) {
    TempCard card;
    WiFiSettingsRecord record;
    ResetWiFiSettings(record, "ABC123");
    // Without the wifi folder, Save returns false and creates neither the folder nor the file.
    EXPECT_FALSE(SaveWiFiSettings(record));
    EXPECT_TRUE(std::filesystem::is_empty(card.root()));
}

TEST(SaveWiFiSettings, FailedWriteLeavesTheOldFileIntact) {
    TempCard card;
    const std::string old = FileOf(SampleRecord());
    card.Write(kSettings, old);

    // A card that fills up after 100 bytes: writes beyond that fail instead of raising SIGXFSZ.
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process. The 100-byte file-size limit is smaller than the 284 bytes Save must write.
    sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit small = previousLimit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    WiFiSettingsRecord record;
    ResetWiFiSettings(record, "NEW");
    const bool saved = SaveWiFiSettings(record);

    // The limit and the signal action are restored before the checks, so the card reads and later
    // tests are not capped.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(saved);
    // The old file must keep its bytes after the failed write, and the folder must hold only that
    // one file.
    EXPECT_EQ(card.Read(kSettings), old);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(card.root() / "wifi")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left on the card";
}

TEST(ReadMacAddressText, GivesTheFirstLineForDisplay) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::optional<std::u16string> text;
    };
    // The first line up to CR or LF is shown, at most 19 characters. Each byte becomes the
    // character with that code, so B5 becomes U+00B5. An empty or missing file gives no text.
    const Case cases[] = {
        {"CR LF line", "00:11:22:33:44:55\r\nsecond\r\n", u"00:11:22:33:44:55"},
        {"LF line, no more", "00:11:22:33:44:55\n", u"00:11:22:33:44:55"},
        {"no line end", "00:11:22:33:44:55", u"00:11:22:33:44:55"},
        {"30 characters", "0123456789abcdefghijklmnopqrst\n", u"0123456789abcdefghi"},
        {"byte read as its character", "\xB5-00\n", u"\u00B5-00"},
        {"empty file", "", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TempCard card;
        // The wifi folder exists in every case, so the missing-file case tests only the absent
        // mac.txt.
        std::filesystem::create_directory(card.root() / "wifi");
        if (c.file) {
            card.Write("wifi/mac.txt", *c.file);
        }
        EXPECT_EQ(ReadMacAddressText(), c.text) << c.what;
    }
}
