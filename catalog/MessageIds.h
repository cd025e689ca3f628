// Names for the catalogue's message ids that the code shows by id.
#pragma once

namespace kivra::msg {

inline constexpr int kMainTitle = 1;  // "%s App. ( v %s )"
inline constexpr int kWiFiTitle = 10;
inline constexpr int kRegistrationTitle = 11;
inline constexpr int kNeedCredentials = 39;
inline constexpr int kConnecting = 40;
inline constexpr int kCannotConnect = 41;
inline constexpr int kInvalidResponse = 42;
inline constexpr int kConfirmationPending = 43;
inline constexpr int kRegistrationFailed = 44;
inline constexpr int kPolicyRefused = 45;
inline constexpr int kCheckEmail = 46;
inline constexpr int kRegistrationRequired = 47;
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
inline constexpr int kClientRefused = 74;
inline constexpr int kAnswerYesNo = 75;
inline constexpr int kAcceptPolicyPrompt = 76;
inline constexpr int kSaveManualAs = 77;
inline constexpr int kReplaceFile = 78;
inline constexpr int kInterrupted = 79;

}  // namespace kivra::msg
