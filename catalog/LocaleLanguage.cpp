// POSIX locale names as Windows LANGIDs: the one number the rest of the utility (the catalogue,
// the registration form) decides by.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/MessageCatalog.h"

namespace kivra {

namespace {

constexpr uint16_t kEnglishUnitedStates = 1033;

struct LocaleLanguage {
    const char* language;   // ISO 639 code, lower case
    const char* territory;  // ISO 3166 code, upper case
    uint16_t languageId;
};

// For each language the first row is its main country: a bare language name, or one with a
// country not listed here, takes that row's id.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"en", "US", 1033},  {"en", "GB", 2057},  {"en", "AU", 3081}, {"en", "CA", 4105},
    {"en", "NZ", 5129},  {"en", "IE", 6153},  {"en", "ZA", 7177}, {"en", "IN", 16393},
    {"en", "SG", 18441}, {"en", "PH", 13321}, {"ja", "JP", 1041}, {"zh", "CN", 2052},
    {"zh", "TW", 1028},  {"zh", "HK", 3076},  {"zh", "SG", 4100}, {"zh", "MO", 5124},
    {"ko", "KR", 1042},  {"de", "DE", 1031},  {"de", "CH", 2055}, {"de", "AT", 3079},
    {"de", "LU", 4103},  {"de", "LI", 5127},  {"fr", "FR", 1036}, {"fr", "BE", 2060},
    {"fr", "CA", 3084},  {"fr", "CH", 4108},  {"fr", "LU", 5132}, {"es", "ES", 3082},
    {"es", "MX", 2058},  {"es", "AR", 11274}, {"es", "CO", 9226}, {"es", "CL", 13322},
    {"es", "US", 21514}, {"it", "IT", 1040},  {"it", "CH", 2064}, {"pt", "BR", 1046},
    {"pt", "PT", 2070},  {"ru", "RU", 1049},  {"nl", "NL", 1043}, {"nl", "BE", 2067},
    {"sv", "SE", 1053},  {"sv", "FI", 2077},  {"da", "DK", 1030}, {"nb", "NO", 1044},
    {"no", "NO", 1044},  {"nn", "NO", 2068},  {"fi", "FI", 1035}, {"pl", "PL", 1045},
    {"cs", "CZ", 1029},  {"sk", "SK", 1051},  {"hu", "HU", 1038}, {"el", "GR", 1032},
    {"tr", "TR", 1055},  {"uk", "UA", 1058},  {"he", "IL", 1037}, {"ar", "SA", 1025},
    {"ar", "EG", 3073},  {"th", "TH", 1054},  {"vi", "VN", 1066}, {"id", "ID", 1057},
    {"ms", "MY", 1086},  {"hi", "IN", 1081},  {"ro", "RO", 1048}, {"bg", "BG", 1026},
    {"hr", "HR", 1050},  {"sl", "SI", 1060},  {"et", "EE", 1061}, {"lv", "LV", 1062},
    {"lt", "LT", 1063},  {"ca", "ES", 1027},  {"is", "IS", 1039}, {"fa", "IR", 1065},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

uint16_t LanguageIdFromLocaleName(const char* localeName) {
    if (localeName == nullptr) {
        return kEnglishUnitedStates;
    }
    // language[_territory][.codeset][@modifier]; "en-US" is accepted as well.
    std::string_view name(localeName);
    name = name.substr(0, name.find_first_of(".@"));
    const size_t separator = name.find_first_of("_-");
    const std::string language = Lower(name.substr(0, separator));
    const std::string territory =
        separator == std::string_view::npos ? std::string() : Upper(name.substr(separator + 1));

    const LocaleLanguage* mainCountry = nullptr;
    for (const LocaleLanguage& row : kLocaleLanguages) {
        if (language != row.language) {
            continue;
        }
        if (territory == row.territory) {
            return row.languageId;
        }
        if (mainCountry == nullptr) {
            mainCountry = &row;
        }
    }
    // "C", "POSIX", "" and unknown languages end here too.
    return mainCountry != nullptr ? mainCountry->languageId : kEnglishUnitedStates;
}

}  // namespace kivra
