// The four templates, one per file.
#pragma once

#include "res/DialogTemplate.h"

namespace kivra {

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kRegistrationTemplate;
extern const DialogTemplate kWiFiSettingsTemplate;
extern const DialogTemplate kAgreementTemplate;

}  // namespace kivra
