// A test helper run under the same Wine as UPDATE.exe: lists the visible top-level windows, and
// plays the user on one of them without the X server's input focus (which a display without a
// window manager does not keep):
//   window_probe list
//   window_probe wait TITLE SECONDS        exit 0 once such a window is shown, 1 when none came
//   window_probe title TITLE               its title (UTF-8)
//   window_probe rect TITLE                its place on the screen, as WxH+X+Y
//   window_probe key TITLE return|escape|tab|space
//                                          the window comes to the front and gets the key as
//                                          the keyboard gives it
//   window_probe command TITLE ID          WM_COMMAND for control ID (a hidden button's click)
// TITLE picks the first visible dialog (topmost first) whose title is TITLE; TITLE* matches a
// beginning, !TITLE* every dialog whose title does not begin so.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Found {
    const wchar_t* prefix;
    HWND hwnd = nullptr;
};

std::wstring TitleOf(HWND hwnd) {
    wchar_t title[512] = {};
    GetWindowTextW(hwnd, title, 512);
    return title;
}

bool Matches(const std::wstring& title, std::wstring pattern) {
    const bool negated = !pattern.empty() && pattern.front() == L'!';
    if (negated) {
        pattern.erase(0, 1);
    }
    bool match;
    if (!pattern.empty() && pattern.back() == L'*') {
        pattern.pop_back();
        match = title.rfind(pattern, 0) == 0;
    } else {
        match = title == pattern;
    }
    return match != negated;
}

BOOL CALLBACK Find(HWND hwnd, LPARAM lParam) {
    auto* found = reinterpret_cast<Found*>(lParam);
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (IsWindowVisible(hwnd) && std::wcscmp(cls, L"#32770") == 0 &&
        Matches(TitleOf(hwnd), found->prefix)) {
        found->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK Print(HWND hwnd, LPARAM) {
    if (!IsWindowVisible(hwnd)) {
        return TRUE;
    }
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    RECT r{};
    GetWindowRect(hwnd, &r);
    std::wprintf(L"%p %ls \"%ls\" %ld,%ld %ldx%ld%ls\n", static_cast<void*>(hwnd), cls,
                 TitleOf(hwnd).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                 IsWindowEnabled(hwnd) ? L"" : L" disabled");
    return TRUE;
}

HWND FindWindowByPrefix(const wchar_t* prefix) {
    Found found{prefix};
    EnumWindows(&Find, reinterpret_cast<LPARAM>(&found));
    return found.hwnd;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wcscmp(argv[1], L"list") == 0) {
        EnumWindows(&Print, 0);
        return 0;
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"wait") == 0) {
        const DWORD until = GetTickCount() + 1000 * static_cast<DWORD>(_wtoi(argv[3]));
        while (FindWindowByPrefix(argv[2]) == nullptr) {
            if (GetTickCount() > until) {
                return 1;
            }
            Sleep(100);
        }
        return 0;
    }
    if (argc < 3) {
        std::fwprintf(stderr,
                      L"usage: window_probe list | wait TITLE S | title TITLE | rect TITLE | "
                      L"key TITLE KEY | command TITLE ID\n");
        return 2;
    }
    HWND window = FindWindowByPrefix(argv[2]);
    if (window == nullptr) {
        std::fwprintf(stderr, L"window_probe: no window \"%ls\"\n", argv[2]);
        return 1;
    }
    if (std::wcscmp(argv[1], L"title") == 0 || std::wcscmp(argv[1], L"rect") == 0) {
        if (argv[1][0] == L't') {
            const std::wstring title = TitleOf(window);
            char utf8[2048] = {};
            WideCharToMultiByte(CP_UTF8, 0, title.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
            std::printf("%s\n", utf8);
        } else {
            RECT r{};
            GetWindowRect(window, &r);
            std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        }
        return 0;
    }
    if (std::wcscmp(argv[1], L"command") == 0 && argc >= 4) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(_wtoi(argv[3]), BN_CLICKED), 0);
        return 0;
    }
    if (argc < 4) {
        return 2;
    }
    if (std::wcscmp(argv[1], L"key") == 0) {
        UINT key = 0;
        if (std::wcscmp(argv[3], L"return") == 0)
            key = VK_RETURN;
        if (std::wcscmp(argv[3], L"escape") == 0)
            key = VK_ESCAPE;
        if (std::wcscmp(argv[3], L"tab") == 0)
            key = VK_TAB;
        if (std::wcscmp(argv[3], L"space") == 0)
            key = VK_SPACE;
        if (key == 0) {
            return 2;
        }
        // As the keyboard gives it: to the foreground window's focused control, through the
        // system's input queue (and so through the dialog's IsDialogMessageW).
        SetForegroundWindow(window);
        Sleep(200);
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = static_cast<WORD>(key);
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        if (SendInput(2, input, sizeof(INPUT)) != 2) {
            return 1;
        }
        Sleep(200);
        return 0;
    }
    return 2;
}
