#include "app/win32/WindowFrontEnd.h"

#include <cstdlib>

#include "app/KivraApp.h"
#include "platform/Text.h"
#include "ui/win32/Win32Backend.h"
#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {

int RunWindowFrontEnd(const std::vector<std::string>& arguments) {
    std::vector<std::u16string> wide;
    for (const std::string& a : arguments) {
        wide.push_back(Utf8ToUtf16(a));
    }
    Win32Backend backend;
    CKivraApp app(backend);
    app.InitInstance(wide);
    if (app.EndedDuringJob()) {
        // Exit or Esc while a job runs: the job's thread goes with the process, and nothing it
        // still uses is torn down under it.
        std::_Exit(0);
    }
    return 0;
}

bool HaveInteractiveDesktop() {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) {
        return false;
    }
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return false;
    }
    // A display to draw on: Wine without an X display, for one, has a window station but
    // creates no window.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

}  // namespace kivra::win32
