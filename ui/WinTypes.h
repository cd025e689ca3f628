// The few window-system values the logic speaks in: message-box types and answers, dialog
// results and the jobs' private messages. The values are Windows' own. <windows.h> is not
// included here: its macros (MessageBox, SetWindowText, ...) would rename the framework's own
// members in every file of the logic. Where a Windows file included it first, its macros stand
// for these names.
#pragma once

#include <cstdint>

#ifndef MB_OK
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
#endif

namespace kivra {

// Private messages a job posts to the main dialog.
inline constexpr unsigned WM_JOB_FINISHED = 0x501;
inline constexpr unsigned WM_JOB_STATUS = 0x502;
inline constexpr unsigned WM_JOB_EXIT = 0x503;
inline constexpr unsigned WM_JOB_FILE_PROGRESS = 0x504;

}  // namespace kivra
