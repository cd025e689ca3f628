// The job's message boxes: catalogue texts shown on the job's thread through its window.
#pragma once

#include <initializer_list>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/JobWindow.h"
#include "job/UpdateJob.h"
#include "platform/Text.h"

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

}  // namespace kivra
