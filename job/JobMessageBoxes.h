// The job's message boxes: catalogue texts shown through the job's window, on the job's thread.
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

}  // namespace kivra
