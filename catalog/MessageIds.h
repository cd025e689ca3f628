// Names for the catalogue's message ids: everything outside the catalogue's own tables uses these.
#pragma once

namespace kivra::msg {

// Each id is matched by value against the entries of the active language's table. 0 is never used,
// because it closes the tables and the ControlTextBinding lists, and GetText returns "" for it.
inline constexpr int kMainTitle = 1;  // "%s App. ( v %s )"
// Captions of the main dialog.
inline constexpr int kExit = 2;
inline constexpr int kStartUpdate = 3;
inline constexpr int kStatusCaption = 4;
inline constexpr int kSerialCaption = 5;
// Shared by two dialogs, so changing this one text changes both captions.
inline constexpr int kPasswordCaption = 6;  // also the WiFi dialog's
inline constexpr int kReceiveNews = 7;
inline constexpr int kChangeUserInfo = 8;
inline constexpr int kDownloadManual = 9;
// One text serves as the WiFi dialog's title and as the main dialog's button.
inline constexpr int kWiFiTitle = 10;  // also the main dialog's button
inline constexpr int kRegistrationTitle = 11;
// Captions of the registration form, in the order of its labels.
inline constexpr int kRegistrationOk = 12;
inline constexpr int kRegistrationCancel = 13;
inline constexpr int kNameCaption = 14;
inline constexpr int kCompanyCaption = 15;
inline constexpr int kPostalCodeCaption = 16;
inline constexpr int kAddressCaption = 17;
inline constexpr int kPhoneCaption = 18;
inline constexpr int kFaxCaption = 19;
inline constexpr int kEmailCaption = 20;
inline constexpr int kDistributorCaption = 21;
// Captions of the WiFi settings dialog.
inline constexpr int kOperationMode = 22;
inline constexpr int kClientMode = 23;
inline constexpr int kStandaloneMode = 24;
inline constexpr int kSecurity = 25;
inline constexpr int kOpenSecurity = 26;
inline constexpr int kWpa = 27;
inline constexpr int kWpa2 = 28;
inline constexpr int kSsidCaption = 29;
inline constexpr int kIpAddressCaption = 30;
inline constexpr int kAutomaticIp = 31;
inline constexpr int kManualIp = 32;
inline constexpr int kResetToDefaults = 33;
inline constexpr int kShowPassword = 34;
inline constexpr int kMacAddressCaption = 35;
inline constexpr int kSave = 36;
inline constexpr int kWiFiCancel = 37;
// Message boxes and status texts.
inline constexpr int kNeedCredentials = 39;
inline constexpr int kConnecting = 40;
inline constexpr int kCannotConnect = 41;
inline constexpr int kInvalidResponse = 42;
inline constexpr int kConfirmationPending = 43;
inline constexpr int kRegistrationFailed = 44;
inline constexpr int kPolicyRefused = 45;
inline constexpr int kCheckEmail = 46;
inline constexpr int kRegistrationRequired = 47;
// The numbering skips 48, and later 51, 62 and 65. No two names may share a value, and a new name
// needs a number not already in the tables.
inline constexpr int kIncorrectCredentials = 49;
inline constexpr int kUpToDate = 50;
inline constexpr int kDownloadingClient = 52;
inline constexpr int kErrorDownloadingData = 53;
inline constexpr int kMemoryError = 54;
inline constexpr int kDownloadFailed1 = 55;
inline constexpr int kDownloadFailed2 = 56;
inline constexpr int kDownloadFailed3 = 57;
inline constexpr int kCannotCreateFile = 58;
inline constexpr int kBytes = 59;
inline constexpr int kOk = 60;
inline constexpr int kUpdateFailed = 61;
inline constexpr int kUpdateComplete = 63;
inline constexpr int kDownloadingFile = 64;
inline constexpr int kDownloadingManual = 66;
inline constexpr int kCannotSave = 67;
inline constexpr int kFillAllFields = 68;
inline constexpr int kClientUpdateNeeded = 69;
inline constexpr int kFiles = 70;
inline constexpr int kPolicyTitle = 71;
inline constexpr int kAccept = 72;
inline constexpr int kDeny = 73;
// From here on come the ids that CatalogTables.h counts as the newer features' texts. A new one
// needs an entry in both tables, otherwise GetText returns "" for it.
inline constexpr int kClientRefused = 74;
inline constexpr int kAnswerYesNo = 75;
inline constexpr int kAcceptPolicyPrompt = 76;
inline constexpr int kSaveManualAs = 77;
inline constexpr int kReplaceFile = 78;
inline constexpr int kInterrupted = 79;

}  // namespace kivra::msg
