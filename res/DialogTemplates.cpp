/*
 * Looks a dialog template up by its id among the four templates.
 */
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

const DialogTemplate* FindDialogTemplate(int id) {
    // A linear scan where the first match wins; an unknown id gives nullptr.
    for (const DialogTemplate* t : {&kMainDialogTemplate, &kRegistrationTemplate,
                                    &kWiFiSettingsTemplate, &kAgreementTemplate}) {
        if (t->id == id) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace kivra
