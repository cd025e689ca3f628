// The user's interface language on Linux: the POSIX locale settings for message texts.
#include <cstdlib>
#include <initializer_list>

#include "catalog/MessageCatalog.h"

namespace kivra {

namespace {
constexpr uint16_t kEnglishUnitedStates = 1033;
}  // namespace

uint16_t UserInterfaceLanguage() {
    // The POSIX precedence for message texts: the first of these that is set and not empty.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return LanguageIdFromLocaleName(value);
        }
    }
    return kEnglishUnitedStates;
}

}  // namespace kivra
