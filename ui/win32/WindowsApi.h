// <windows.h> for the Win32 backend. Its A/W macros (MessageBox, PostMessage, SetWindowText,
// GetWindowText, ...) would rename the framework's own members of the same names, so they are
// undone here and the backend calls the W functions by their full names.
#pragma once

// clang-format off
#include <winsock2.h>  // before windows.h, which would otherwise bring the old winsock
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
// clang-format on

#undef MessageBox
#undef PostMessage
#undef SendMessage
#undef SetWindowText
#undef GetWindowText
#undef GetWindowTextLength
#undef CreateDialog
#undef IsDialogMessage
#undef LoadIcon
