// What a job asks of a message box and what it answers: the box's buttons and icon, and the
// button pressed (also a modal dialog's result). The values are Windows' own. <windows.h> is not
// included here: its macros (MessageBox, SetWindowText, PostMessage, ...) would rename the
// framework's own members in every file of the logic. Where a Windows file included it first,
// its macros stand for these names.
#pragma once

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
