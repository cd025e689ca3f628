// The two compiled-in text tables behind MessageCatalog. Each is a constant array closed by an
// entry whose id is 0; ids 74 to 79 are kept for texts the newer features add.
#pragma once

namespace kivra {

struct CatalogEntry {
    int id;
    const char16_t* text;
};

extern const CatalogEntry kEnglishTexts[];
extern const CatalogEntry kJapaneseTexts[];

}  // namespace kivra
