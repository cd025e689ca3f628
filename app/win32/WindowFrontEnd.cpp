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
    // A display the desktop can draw on (Wine without an X display has none).
    return GetSystemMetrics(SM_CXSCREEN) > 0 && GetSystemMetrics(SM_CYSCREEN) > 0;
}

}  // namespace kivra::win32
