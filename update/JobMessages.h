// The job's message boxes: catalogue texts shown on the job's thread through its window.
#pragma once

#include <initializer_list>

#include "catalog/MessageCatalog.h"
#include "platform/Text.h"
#include "ui/JobWindow.h"
#include "update/UpdateJob.h"

namespace kivra {

inline int ShowJobMessage(const UpdateJob& job, int messageId, unsigned type) {
    return job.hwnd->ShowMessage(MessageCatalog::GetText(messageId), type);
}

inline int ShowJobMessage(const UpdateJob& job, int messageId, unsigned type,
                          std::initializer_list<FormatArg> args) {
    return job.hwnd->ShowMessage(FormatText(MessageCatalog::GetText(messageId), args), type);
}

// Appends a catalogue text (filled with `args`) to the status text and hands it to the dialog.
inline void AppendStatus(const UpdateJob& job, int messageId,
                         std::initializer_list<FormatArg> args = {}) {
    StatusLog.Append(FormatText(MessageCatalog::GetText(messageId), args));
    StatusHandOff(job);
}

// Message ids the update job shows.
namespace msg {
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
inline constexpr int kClientDownloadFailed = 53;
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
}  // namespace msg

}  // namespace kivra
