// The Windows side of the platform layer against the real API: UTF-16 file names on the card,
// replacing a file, MD5 through CNG, the interface language, the registry's proxy value.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "card/AtomicFileWriter.h"
#include "card/CardFiles.h"
#include "catalog/MessageCatalog.h"
#include "net/ProxyDiscovery.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Process.h"
#include "platform/ProxySources.h"
#include "platform/Text.h"
#include "support/TempCard.h"

namespace kivra {
namespace {

// The names in a folder as Windows lists them, in UTF-16.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW item;
    // Lists the folder through the wide API, so the test sees the names as Windows stores them and
    // not through the code under test; a folder that cannot be opened gives an empty list.
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = item.cFileName;
        // FindFirstFileW also reports the . and .. entries; dropping them leaves only the real
        // contents, so an empty folder gives an empty vector.
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(find, &item));
    FindClose(find);
    return names;
}

TEST(WindowsFilesTest, JapaneseNamesLandOnTheCardAsSent) {
    test::TempCard card;
    const std::string path = "取扱説明/説明書.txt";  // UTF-8, as the server's list sends it
    ASSERT_TRUE(MakeParentDirectories(path));
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    // The second write goes over an existing file, so the atomic writer's replace path is
    // exercised as well as its create path.
    ASSERT_TRUE(WriteFileAtomically(path, "second"));  // over the existing file
    // The escaped UTF-16 names are the same characters as the UTF-8 path above, so a name mangled
    // by a code-page conversion would fail here.
    EXPECT_EQ(NamesIn(L"\u53d6\u6271\u8aac\u660e"),
              std::vector<std::wstring>{L"\u8aac\u660e\u66f8.txt"});
    // The card root must hold only the folder: a temporary file left behind by the atomic writer
    // would show up as a second name.
    EXPECT_EQ(NamesIn(L"."), std::vector<std::wstring>{L"\u53d6\u6271\u8aac\u660e"});  // no temp
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents));
    EXPECT_EQ(contents, "second");
    EXPECT_EQ(GetPathKind(path), PathKind::File);
    EXPECT_EQ(GetPathKind("取扱説明"), PathKind::Folder);
    EXPECT_EQ(GetPathKind("missing"), PathKind::Missing);
}

// Names that Windows takes for a device, another stream of a file, or another name.
TEST(WindowsFilesTest, CardPathsThatAreNoPlainNamesAreRefused) {
    test::TempCard card;
    for (const char* refused : {"CON", "Data\\nul.txt", "Data\\Com1", "LPT9.log", "aux .dat",
                                "a.txt:secret", "Data\\x.dat::$DATA", "trailing.", "space "}) {
        // Each refused name must leave fsPath as it was, so a refusal never hands the caller a
        // partly built path.
        std::string fsPath = "unchanged";
        EXPECT_FALSE(ResolveCardPath(refused, fsPath)) << refused;
        EXPECT_EQ(fsPath, "unchanged");
    }
    // Near misses that must still pass: longer names that begin with a device name, a digit suffix
    // past the refused ones, and dots inside a name.
    for (const char* accepted : {"console.txt", "Data\\null.dat", "COM10", "LPT.txt", "a.b.c"}) {
        std::string fsPath;
        EXPECT_TRUE(ResolveCardPath(accepted, fsPath)) << accepted;
    }
}

TEST(WindowsFilesTest, RenameNoReplaceNeverReplacesAndReplaceFileWithDoes) {
    test::TempCard card;
    card.Write("a", "A");
    card.Write("b", "B");
    // RenameNoReplace fails on an existing target and leaves it untouched; ReplaceFileWith then
    // moves a over b, so a is gone and b holds A.
    EXPECT_FALSE(RenameNoReplace("a", "b"));
    EXPECT_EQ(card.Read("b"), "B");
    EXPECT_TRUE(ReplaceFileWith("a", "b"));
    EXPECT_EQ(card.Read("b"), "A");
    EXPECT_FALSE(card.Exists("a"));
    EXPECT_TRUE(RenameNoReplace("b", "c"));
    EXPECT_EQ(card.Read("c"), "A");
}

TEST(WindowsFilesTest, NewFileRefusesAnExistingName) {
    test::TempCard card;
    card.Write("taken", "old");
    NewFile file;
    bool exists = false;
    // Create fails on a taken name, reports that through its out-parameter, and leaves the old
    // contents in place.
    EXPECT_FALSE(file.Create("taken", &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(card.Read("taken"), "old");
}

TEST(WindowsMd5Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    };
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                          Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"}}) {
        Md5 md5;
        uint8_t digest[16];
        ASSERT_TRUE(md5.Update(c.input.data(), c.input.size()));
        ASSERT_TRUE(md5.Finish(digest));
        char hex[33];
        // snprintf with size 3 writes two lowercase digits and a NUL each time, so after 16 bytes
        // hex holds 32 digits ending in the NUL that EXPECT_STREQ needs.
        for (int i = 0; i < 16; ++i) {
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        }
        EXPECT_STREQ(hex, c.hex) << c.input.size() << " bytes";
    }
}

TEST(WindowsProcessTest, ProgramPathIsThisExecutable) {
    const std::string path = ProgramPath();
    // Matching from the backslash checks the whole file name, not just a suffix of it.
    EXPECT_TRUE(path.ends_with("\\platform_windows_test.exe")) << path;
    EXPECT_EQ(GetPathKind(path), PathKind::File);
}

// The interface language is the system's; CTest also runs this suite under a Japanese locale
// and says so in KIVRA_EXPECT_LANGID.
TEST(WindowsLanguageTest, FollowsGetUserDefaultUILanguage) {
    EXPECT_EQ(UserInterfaceLanguage(), GetUserDefaultUILanguage());
    // The variable is optional; when it is set, its decimal value must equal the language found.
    if (const char* expected = std::getenv("KIVRA_EXPECT_LANGID")) {
        EXPECT_EQ(UserInterfaceLanguage(), std::atoi(expected));
    }
}

constexpr wchar_t kConnections[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Writes WinHttpSettings for the test and puts back what was there.
class WinHttpSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The key is created if absent; the test stops in SetUp when it cannot be opened for
        // reading and writing.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConnections, 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        DWORD size = 0;
        // The first query, with no buffer, gets only the size and type; the second fills saved_.
        // TearDown writes back the same type and bytes, or deletes the value if there was none, so
        // the machine is left as it was found.
        if (RegQueryValueExW(key_, L"WinHttpSettings", nullptr, &type_, nullptr, &size) ==
            ERROR_SUCCESS) {
            saved_.resize(size);
            RegQueryValueExW(key_, L"WinHttpSettings", nullptr, &type_, saved_.data(), &size);
            hadValue_ = true;
        }
    }
    void TearDown() override {
        if (hadValue_) {
            RegSetValueExW(key_, L"WinHttpSettings", 0, type_, saved_.data(),
                           static_cast<DWORD>(saved_.size()));
        } else {
            RegDeleteValueW(key_, L"WinHttpSettings");
        }
        RegCloseKey(key_);
    }
    void Store(const std::vector<uint8_t>& value) {
        ASSERT_EQ(RegSetValueExW(key_, L"WinHttpSettings", 0, REG_BINARY, value.data(),
                                 static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }

    HKEY key_ = nullptr;
    DWORD type_ = 0;
    std::vector<uint8_t> saved_;
    bool hadValue_ = false;
};

// Builds the value as four little-endian 32-bit words (marker, zero, flags, proxy length), then
// the proxy bytes and eight zero bytes. For "proxy.example:3128" the length word is 18, stored as
// 12 00 00 00, and the whole value is 16 + 18 + 8 = 42 bytes.
std::vector<uint8_t> SettingsValue(uint32_t marker, uint32_t flags, const std::string& proxy) {
    std::vector<uint8_t> value;
    for (uint32_t word : {marker, 0u, flags, static_cast<uint32_t>(proxy.size())}) {
        for (int i = 0; i < 4; ++i) {
            // Shifting by 8 * i takes the low byte first, which gives the little-endian order.
            value.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
    }
    value.insert(value.end(), proxy.begin(), proxy.end());
    for (int i = 0; i < 8; ++i) {
        value.push_back(0);  // an empty bypass list and the rest
    }
    return value;
}

TEST_F(WinHttpSettingsTest, TheRegistryValueIsReadByteForByteAndNamesTheProxy) {
    const std::vector<uint8_t> value = SettingsValue(24, 2, "proxy.example:3128");
    Store(value);
    std::unique_ptr<ProxySources> sources = MakeSystemProxySources();
    EXPECT_FALSE(sources->IsWow64());  // a 64-bit program
    // The value must come back byte for byte, length included, as it was stored.
    EXPECT_EQ(sources->WinHttpSettingsValue(false), value);
    std::u16string proxy = u"unchanged";
    ASSERT_TRUE(DiscoverProxy(*sources, u"http://127.0.0.1:1/", proxy));
    EXPECT_EQ(proxy, u"proxy.example:3128");
}

TEST_F(WinHttpSettingsTest, NoProxyFlagMeansNoProxy) {
    // Flags 1 here against 2 in the test above; with 1, DiscoverProxy returns false and leaves
    // proxy untouched.
    Store(SettingsValue(24, 1, "proxy.example:3128"));
    std::u16string proxy = u"unchanged";
    EXPECT_FALSE(DiscoverProxy(*MakeSystemProxySources(), u"http://127.0.0.1:1/", proxy));
    EXPECT_EQ(proxy, u"unchanged");
}

}  // namespace
}  // namespace kivra
