// The two compiled-in text tables behind MessageCatalog. Each is a constant array closed by an
// entry whose id is 0. Ids from 74 on are texts the newer features add (the console's prompts,
// the interruption).
#pragma once

namespace kivra {

struct CatalogEntry {
    int id;
    const char16_t* text;
};

extern const CatalogEntry kEnglishTexts[];
extern const CatalogEntry kJapaneseTexts[];

}  // namespace kivra
