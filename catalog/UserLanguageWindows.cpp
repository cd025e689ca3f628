// The user's interface language on Windows, as the system reports it.
#include <windows.h>

#include "catalog/MessageCatalog.h"

namespace kivra {

uint16_t UserInterfaceLanguage() {
    return GetUserDefaultUILanguage();
}

}  // namespace kivra
