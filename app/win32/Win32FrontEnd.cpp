#include "app/win32/Win32FrontEnd.h"

#include "ui/win32/Win32Backend.h"
#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {

namespace {

// Exit or Esc while a job runs ends the process, and the job's thread with it (the application
// object keeps what that thread uses); the card keeps its old copy of a file being fetched.
class Win32FrontEnd : public FrontEnd {
  public:
    DialogBackend& Backend() override { return backend_; }

  private:
    Win32Backend backend_;
};

// An interactive window station with a display to draw on. Wine without an X display has the
// station but creates no window.
bool HaveInteractiveDesktop() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return false;
    }
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeWin32FrontEnd(std::string& why) {
    if (!HaveInteractiveDesktop()) {
        why = "no window can be shown here";
        return nullptr;
    }
    return std::make_unique<Win32FrontEnd>();
}

}  // namespace kivra::win32
