// Every user-visible text, by message id, in English and in Japanese. The language is chosen
// once at start-up and never changes while the process runs.
#pragma once

#include <cstdint>

namespace kivra {

class DialogTextTarget;

// {control id, message id}; a list ends with a pair whose message id is 0.
struct ControlTextBinding {
    int controlId;
    int messageId;
};

class MessageCatalog {
public:
    // The text of the active table, valid for the life of the process; "" for an unknown id
    // (0 included), never null.
    static const char16_t* GetText(int id);

    // Sets each bound control's text; a control the dialog lacks is skipped silently.
    static void ApplyTexts(DialogTextTarget& dialog, const ControlTextBinding* bindings);

    // The language id read at start-up (a Windows LANGID): 1041 selects Japanese.
    static uint16_t LanguageId();

    // Fixes the language: at start-up from the user's locale, and in tests.
    static void SelectLanguage(uint16_t languageId);
};

// The user's interface language as a Windows LANGID: on Windows GetUserDefaultUILanguage, on
// Linux the locale named by LC_ALL, then LC_MESSAGES, then LANG (C, POSIX or none give 1033).
uint16_t UserInterfaceLanguage();

// The LANGID of a POSIX locale name such as "ja_JP.UTF-8" or "en_GB@euro"; 1033 when unknown.
uint16_t LanguageIdFromLocaleName(const char* localeName);

}  // namespace kivra
