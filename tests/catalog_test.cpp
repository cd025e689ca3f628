/*
 * Checks the message catalog: selecting a language id switches every lookup between the English
 * and Japanese tables, unknown ids yield an empty string instead of null, texts keep their exact
 * spacing and line ends, and ApplyTexts pushes texts into a dialog through DialogTextTarget. It
 * also checks how locale names and the LC_ALL, LC_MESSAGES and LANG variables map to a language
 * id, and that lookups from several threads agree. The selected language is process-wide state, so
 * the CatalogTest fixture resets it to 1033 after each test to keep one test's choice from leaking
 * into the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalog/DialogTextTarget.h"
#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"

using namespace kivra;

namespace {

// Selects a language for one test and restores English afterwards.
class CatalogTest : public ::testing::Test {
  protected:
    // Runs even when an assertion ends the test body early, so a test that selected 1041 cannot
    // leave later tests reading Japanese text.
    void TearDown() override { MessageCatalog::SelectLanguage(1033); }
};

// A dialog with a fixed set of controls that records every text it is given, in order.
class FakeDialog : public DialogTextTarget {
  public:
    // Every listed control starts with the text "template", so a test can tell untouched controls
    // from written ones.
    explicit FakeDialog(std::vector<int> controls) {
        for (int id : controls) {
            texts[id] = u"template";
        }
    }
    // Behaves like a dialog that lacks the control: an unknown id returns false and is neither
    // stored nor recorded, so the map never grows past the constructor's ids.
    bool SetControlText(int controlId, std::u16string_view text) override {
        auto it = texts.find(controlId);
        if (it == texts.end()) {
            return false;
        }
        it->second = std::u16string(text);
        // calls keeps the order of successful writes, letting tests check which bindings were
        // applied and that none came after the closing pair.
        calls.push_back(controlId);
        return true;
    }
    std::map<int, std::u16string> texts;
    std::vector<int> calls;
};

}  // namespace

TEST_F(CatalogTest, JapaneseOnlyForLanguage1041) {
    struct Case {
        uint16_t language;
        const char16_t* text3;
        const char16_t* text69;
    };
    const char16_t* english69 =
        u"An application update is needed. Please click on \"Update\" button first";
    const char16_t* japanese69 =
        u"新しいアプリケーションに変わっています\n\"アップデートチェック\"を行ってから\n"
        u"\"登録内容変更\"へお進みください";
    // Only 1041 picks the Japanese table. 0x0011 shares the low byte of 1041 (0x0411) but still
    // gets English, so the whole id has to match, not just its low bits.
    const Case cases[] = {
        {1041, u"アップデートチェック", japanese69}, {1033, u"Start update", english69},
        {2057, u"Start update", english69},          {2052, u"Start update", english69},
        {0x0011, u"Start update", english69},  // Japanese without a country: not 1041
    };
    for (const auto& c : cases) {
        MessageCatalog::SelectLanguage(c.language);
        // LanguageId reports the id exactly as selected, even when its texts fall back to English.
        EXPECT_EQ(MessageCatalog::LanguageId(), c.language);
        EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kStartUpdate)), c.text3)
            << c.language;
        EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kClientUpdateNeeded)), c.text69)
            << c.language;
    }
}

TEST_F(CatalogTest, UnknownIdsGiveEmptyTextNeverNull) {
    for (uint16_t language : {1033, 1041}) {
        MessageCatalog::SelectLanguage(language);
        // Covers id 0, a negative id, ids past the table and gaps inside it. Each must give a
        // pointer to an empty string, so callers can read text[0] without a null check.
        for (int id : {0, 38, 48, 62, 80, 1000, -1}) {
            const char16_t* text = MessageCatalog::GetText(id);
            ASSERT_NE(text, nullptr) << id;
            EXPECT_EQ(text[0], u'\0') << id;
        }
    }
}

// The console's prompts and the interruption's line exist in both languages, and no prompt
// begins like a message box's "KIND:" line.
TEST_F(CatalogTest, PromptsAndTheInterruptionInBothLanguages) {
    for (uint16_t language : {1033, 1041}) {
        MessageCatalog::SelectLanguage(language);
        for (int id : {75, 76, 77, 78, 79}) {
            // Ids 75 to 79 are the ones treated here as the prompts and the interruption line;
            // each must be non-empty in both languages.
            const std::u16string text = MessageCatalog::GetText(id);
            EXPECT_FALSE(text.empty()) << language << " " << id;
            for (const char16_t* kind :
                 {u"message:", u"information:", u"warning:", u"error:", u"question:"}) {
                // A prompt that started with one of these lowercase kind words could be mistaken
                // for a message box's KIND: line in console output.
                EXPECT_FALSE(text.starts_with(kind)) << id;
            }
        }
    }
    MessageCatalog::SelectLanguage(1033);
}

TEST_F(CatalogTest, TextsKeepEdgeSpacesAndLineEnds) {
    MessageCatalog::SelectLanguage(1033);
    // Leading and trailing spaces and CRLF pairs are part of the stored text, so callers can join
    // pieces without adding their own separators.
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kBytes)), u" - %d bytes:");
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kOk)), u" OK\r\n\r\n");
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kDownloadingFile)),
              u"Downloading file: ");
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kConnecting)),
              u"Connecting to server.. \r\n");
    MessageCatalog::SelectLanguage(1041);
    // The Japanese caption is two spaces followed by U+3012; the escape keeps the expected text
    // exact.
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kPostalCodeCaption)), u"  \u3012");
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kDownloadingFile)),
              u"ダウンロードソフト: ");
    // kOk is identical in both languages, down to its two CRLF pairs.
    EXPECT_EQ(std::u16string(MessageCatalog::GetText(msg::kOk)), u" OK\r\n\r\n");
}

TEST_F(CatalogTest, BothTablesHoldTheSameIds) {
    // Every id the English table holds is in the Japanese one, and no other.
    for (int id = 1; id <= 100; ++id) {
        MessageCatalog::SelectLanguage(1033);
        // An empty first character marks an id as absent, as UnknownIdsGiveEmptyTextNeverNull
        // establishes. Each id from 1 to 100 is compared pairwise, switching language before each
        // lookup.
        const bool english = MessageCatalog::GetText(id)[0] != u'\0';
        MessageCatalog::SelectLanguage(1041);
        const bool japanese = MessageCatalog::GetText(id)[0] != u'\0';
        EXPECT_EQ(english, japanese) << id;
    }
}

TEST_F(CatalogTest, ApplyTextsSkipsMissingControlsAndStopsAtTheClosingPair) {
    MessageCatalog::SelectLanguage(1033);
    // The dialog has only controls 1, 1000 and 1010, so the binding for 4242 has no target.
    FakeDialog dialog({1, 1000, 1010});  // ids of its own
    const ControlTextBinding bindings[] = {
        {1, msg::kExit},         {4242, msg::kStartUpdate},    {1000, msg::kStartUpdate},
        {1010, 0 /* closing */}, {1010, msg::kDownloadManual},
    };
    // ApplyTexts walks the bindings in order. A binding whose message id is 0 ends the walk, while
    // a binding whose control is missing is skipped without stopping it. Here 1 and 1000 are
    // written and 4242 is skipped. 1010 keeps its template text because its only real binding
    // comes after the closing pair.
    MessageCatalog::ApplyTexts(dialog, bindings);
    EXPECT_EQ(dialog.texts[1], u"Exit");
    EXPECT_EQ(dialog.texts[1000], u"Start update");  // applied after the missing control
    EXPECT_EQ(dialog.texts[1010], u"template");      // after the closing pair
    EXPECT_EQ(dialog.calls, (std::vector<int>{1, 1000}));

    FakeDialog untouched({1});
    const ControlTextBinding onlyClosing[] = {{1, 0}};
    // A list holding nothing but the closing pair writes nothing at all.
    MessageCatalog::ApplyTexts(untouched, onlyClosing);
    EXPECT_TRUE(untouched.calls.empty());
    EXPECT_EQ(untouched.texts[1], u"template");
}

// Language and country are matched without regard to case, and any codeset after '.' or modifier
// after '@' is ignored; a hyphen separator works too. An unknown country keeps the language's
// default (en_XX gives 1033, zh gives 2052). C, C.UTF-8, POSIX, an empty or null name, an unknown
// language, and a name with no language part before '_' all give 1033.
TEST(LanguageIdFromLocaleName, MapsCommonLocales) {
    struct Case {
        const char* name;
        uint16_t id;
    };
    const Case cases[] = {
        {"ja", 1041},
        {"ja_JP", 1041},
        {"ja_JP.UTF-8", 1041},
        {"ja_JP.eucJP", 1041},
        {"ja_JP.UTF-8@cjk", 1041},
        {"JA_jp.utf8", 1041},
        {"en_US.UTF-8", 1033},
        {"en_GB", 2057},
        {"en_GB@euro", 2057},
        {"en", 1033},
        {"en_XX", 1033},
        {"zh_CN.GB18030", 2052},
        {"zh_TW.UTF-8", 1028},
        {"zh", 2052},
        {"de_DE.UTF-8", 1031},
        {"de", 1031},
        {"de_AT", 3079},
        {"fr_FR", 1036},
        {"fr_CA", 3084},
        {"es_ES", 3082},
        {"es_MX", 2058},
        {"it_IT", 1040},
        {"ko_KR.EUC-KR", 1042},
        {"pt_BR", 1046},
        {"pt_PT", 2070},
        {"ru_RU.KOI8-R", 1049},
        {"nl_NL", 1043},
        {"en-GB", 2057},
        {"C", 1033},
        {"C.UTF-8", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"xx_YY", 1033},
        {"_JP", 1033},
        {nullptr, 1033},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageIdFromLocaleName(c.name), c.id) << (c.name ? c.name : "(null)");
    }
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides the language. This
// holds even when that variable names C, which gives 1033 and does not fall through to LANG. With
// none set, the result is 1033.
TEST(UserInterfaceLanguage, FollowsLcAllThenLcMessagesThenLang) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t id;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", "en_GB", "de_DE", 1041},
        {"", "ja_JP", "en_GB", 1041},  // an empty variable counts as unset
        {nullptr, nullptr, "en_GB.UTF-8", 2057},
        {nullptr, "C", "ja_JP", 1033},  // C is a choice, not a gap
        {nullptr, nullptr, nullptr, 1033},
    };
    // Passing nullptr unsets the variable, so each case runs with exactly the three values it
    // lists. setenv's last argument 1 overwrites the value left by the previous case.
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(UserInterfaceLanguage(), c.id)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Four threads each read kExit 2000 times after a single SelectLanguage(1041). Any lookup that
// does not return the Japanese text is counted for its thread.
TEST_F(CatalogTest, LookupsFromManyThreadsAgree) {
    MessageCatalog::SelectLanguage(1041);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread writes only its own element of mismatches, and all threads are
                // joined before the counters are compared, so the vector needs no lock.
                if (std::u16string(MessageCatalog::GetText(msg::kExit)) != u"終了") {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
