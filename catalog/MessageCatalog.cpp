#include "catalog/MessageCatalog.h"

#include <atomic>

#include "catalog/CatalogTables.h"
#include "catalog/DialogTextTarget.h"

namespace kivra {

namespace {

constexpr uint16_t kJapanese = 1041;
// Set once a language has been chosen: the low 16 bits hold its id. Zero means "not yet", so a
// lookup made before start-up chose (a static initialiser elsewhere) still follows the locale.
constexpr uint32_t kSelected = 0x10000;

constinit std::atomic<uint32_t> selection{0};

uint16_t CurrentLanguage() {
    uint32_t state = selection.load(std::memory_order_acquire);
    if (state == 0) {
        // Racing first users compute the same value from the environment; the first store wins.
        uint32_t chosen = kSelected | UserInterfaceLanguage();
        if (selection.compare_exchange_strong(state, chosen, std::memory_order_acq_rel)) {
            state = chosen;
        }
    }
    return static_cast<uint16_t>(state & 0xFFFF);
}

}  // namespace

const char16_t* MessageCatalog::GetText(int id) {
    // The whole 16-bit id decides: only Japanese as used in Japan gets the Japanese table.
    const CatalogEntry* table = CurrentLanguage() == kJapanese ? kJapaneseTexts : kEnglishTexts;
    if (id == 0) {
        return u"";
    }
    for (const CatalogEntry* entry = table; entry->id != 0; ++entry) {
        if (entry->id == id) {
            return entry->text;
        }
    }
    return u"";
}

void MessageCatalog::ApplyTexts(DialogTextTarget& dialog, const ControlTextBinding* bindings) {
    if (bindings == nullptr) {
        return;
    }
    for (const ControlTextBinding* pair = bindings; pair->messageId != 0; ++pair) {
        // A control this dialog lacks is simply skipped.
        dialog.SetControlText(pair->controlId, GetText(pair->messageId));
    }
}

uint16_t MessageCatalog::LanguageId() {
    return CurrentLanguage();
}

void MessageCatalog::SelectLanguage(uint16_t languageId) {
    selection.store(kSelected | languageId, std::memory_order_release);
}

}  // namespace kivra
