/*
 * Realises each framework dialog as a Win32 dialog window and runs it modally with its own message
 * loop. Realise builds the template and creates the window with its DialogWindow record, which
 * WM_INITDIALOG stores in DWLP_USER. It then pairs the child windows with the control objects by
 * position and pushes their state. DialogProc hands later messages to HandleDialogMessage, which
 * pulls user input into the objects before calling the dialog. windows_ maps dialogs to records
 * under mutex_, mainWindow_ holds the first parentless dialog as default owner, and calls from
 * other threads reach the user-interface thread through a message-only window.
 */
#include "ui/win32/Win32Backend.h"

#include <vector>

#include "platform/Process.h"
#include "platform/Text.h"
#include "res/Version.h"
#include "ui/CDialog.h"
#include "ui/win32/ControlMirror.h"
#include "ui/win32/DialogTemplateBuilder.h"
#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {

// One realised dialog: its window, the mirrors of its controls in template order, and whether
// its modal loop must return.
struct DialogWindow {
    Win32Backend* backend = nullptr;
    CDialog* dialog = nullptr;
    HWND hwnd = nullptr;
    std::vector<ControlMirror> controls;
    // Set by EndModal; once true the modal loop stops and HandleDialogMessage ignores further
    // clicks.
    std::atomic<bool> ended{false};

    // Linear search by object identity; null for a control that was never paired with a window.
    ControlMirror* MirrorOf(const CWnd& control) {
        for (ControlMirror& m : controls) {
            if (&m.Control() == &control) {
                return &m;
            }
        }
        return nullptr;
    }
    ControlMirror* MirrorOf(HWND window) {
        for (ControlMirror& m : controls) {
            if (m.Window() == window) {
                return &m;
            }
        }
        return nullptr;
    }
};

namespace {

// Runs a call carried over from another thread (lParam: the std::function).
constexpr UINT kRunCall = WM_APP + 1;
// Messages a dialog's message map may hold: the private range above the dialog manager's own.
constexpr UINT kFirstPrivate = WM_USER + 0x100;
constexpr UINT kLastPrivate = 0x7FFF;

// Copies each UTF-16 unit into a wchar_t, 16 bits on Windows, so the text keeps its units,
// surrogate pairs included.
std::wstring Wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// WM_INITDIALOG arrives inside CreateDialogIndirectParamW with the DialogWindow as lParam; keeping
// it in DWLP_USER lets every later message find it. Messages that come before it, or after the
// slot is cleared, find null and get the dialog manager's default handling.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<DialogWindow*>(lParam);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return FALSE;  // the framework sets the focus when the dialog is shown
    }
    auto* window = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (window == nullptr) {
        return FALSE;
    }
    // This is the last message a window receives; clearing the slot here means nothing reaches the
    // record once the window is gone.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        return FALSE;
    }
    return window->backend->HandleDialogMessage(*window, message, wParam, lParam);
}

LRESULT CALLBACK DispatcherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam points at the caller's std::function; RunOnUiThread sends with SendMessageW, which
    // waits for this call to return, so the function is still alive.
    if (message == kRunCall) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HINSTANCE ThisModule() {
    return GetModuleHandleW(nullptr);
}

}  // namespace

// The thread id taken here is what RunOnUiThread compares against; the HWND_MESSAGE window belongs
// to this thread, so calls sent to it run here.
Win32Backend::Win32Backend() : uiThreadId_(GetCurrentThreadId()) {
    // Every control class the templates use: the common controls (progress bar) and the
    // RichEdit 2.0 class of the agreement dialog.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    LoadLibraryW(L"riched20.dll");

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DispatcherProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = L"KivraUiThread";
    RegisterClassExW(&wc);
    dispatcher_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ThisModule(), nullptr);
}

Win32Backend::~Win32Backend() {
    if (dispatcher_) {
        DestroyWindow(static_cast<HWND>(dispatcher_));
    }
}

DialogWindow* Win32Backend::Find(const CDialog& dialog) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(&dialog);
    return it == windows_.end() ? nullptr : it->second.get();
}

void* Win32Backend::WindowOf(const CDialog& dialog) const {
    DialogWindow* window = Find(dialog);
    return window ? window->hwnd : nullptr;
}

void Win32Backend::Realise(CDialog& dialog) {
    const DialogTemplate* tpl = dialog.Template();
    if (tpl == nullptr) {
        return;
    }
    // The record is registered before the window exists, so Find during creation already sees it;
    // its hwnd is filled in by WM_INITDIALOG.
    auto window = std::make_unique<DialogWindow>();
    window->backend = this;
    window->dialog = &dialog;
    DialogWindow* raw = window.get();
    {
        std::lock_guard lock(mutex_);
        windows_[&dialog] = std::move(window);
    }

    HWND owner = nullptr;
    // The owner is the parent's window, else the main window, except that the IDD_KIVRA_DIALOG
    // template gets none.
    if (dialog.Parent()) {
        owner = static_cast<HWND>(WindowOf(*dialog.Parent()));
    } else if (mainWindow_.load() && dialog.TemplateId() != IDD_KIVRA_DIALOG) {
        owner = static_cast<HWND>(mainWindow_.load());
    }
    const std::vector<uint32_t> bytes = BuildDialogTemplate(*tpl);
    HWND hwnd =
        CreateDialogIndirectParamW(ThisModule(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                   owner, &DialogProc, reinterpret_cast<LPARAM>(raw));
    if (hwnd == nullptr) {
        return;  // the dialog stays without a window; its modal run ends at once
    }
    raw->hwnd = hwnd;
    // The first parentless dialog realised becomes the main window, the default owner of later
    // dialogs and message boxes.
    if (dialog.Parent() == nullptr && mainWindow_.load() == nullptr) {
        mainWindow_ = hwnd;
    }

    // The dialog manager created the controls in template order, as the framework did its
    // objects.
    std::vector<HWND> children;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    const auto& controls = dialog.Controls();
    // Objects and windows are paired by position, and any surplus on either side stays unpaired;
    // e.g. 5 objects and 4 child windows give 4 mirrors.
    for (size_t i = 0; i < controls.size() && i < children.size(); ++i) {
        raw->controls.emplace_back(children[i], *controls[i]);
    }
    for (ControlMirror& m : raw->controls) {
        m.Push(true);
    }
}

// The record leaves the map under the lock and the window is destroyed outside it; DWLP_USER is
// cleared first so messages sent during DestroyWindow find no record, which is freed when this
// returns.
void Win32Backend::Unrealise(CDialog& dialog) {
    std::unique_ptr<DialogWindow> window;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(&dialog);
        if (it == windows_.end()) {
            return;
        }
        window = std::move(it->second);
        windows_.erase(it);
    }
    if (window->hwnd) {
        if (mainWindow_.load() == window->hwnd) {
            mainWindow_ = nullptr;
        }
        SetWindowLongPtrW(window->hwnd, DWLP_USER, 0);
        DestroyWindow(window->hwnd);
    }
}

void Win32Backend::ControlChanged(CDialog& dialog, CWnd& control) {
    // A change made by Pull came from the window itself, and pushing it back would only echo it.
    if (PullingFromWindow()) {
        return;
    }
    if (DialogWindow* window = Find(dialog)) {
        if (ControlMirror* mirror = window->MirrorOf(control)) {
            mirror->Push(false);
        }
    }
}

int Win32Backend::RunModal(CDialog& dialog) {
    DialogWindow* window = Find(dialog);
    if (window == nullptr || window->hwnd == nullptr) {
        dialog.EndDialog(IDCANCEL);
        return dialog.Result();
    }
    HWND hwnd = window->hwnd;
    // What OnInitDialog set without telling the controls: the title, the input limits.
    SetWindowTextW(hwnd, Wide(dialog.GetWindowText()).c_str());
    for (ControlMirror& m : window->controls) {
        m.Push(true);
    }
    if (dialog.Parent() == nullptr) {
        HICON icon = LoadIconW(ThisModule(), MAKEINTRESOURCEW(IDR_MAINFRAME));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }

    // Modal: the owner takes no input until the dialog ends.
    HWND owner = GetWindow(hwnd, GW_OWNER);
    // Only an owner that is enabled now is disabled and re-enabled, so an owner already disabled
    // by an outer modal dialog stays disabled afterwards.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) {
        EnableWindow(owner, FALSE);
    }
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    HWND focus = nullptr;
    if (dialog.FocusId() != 0) {
        if (CWnd* control = dialog.GetDlgItem(dialog.FocusId())) {
            if (ControlMirror* m = window->MirrorOf(*control)) {
                focus = m->Window();
            }
        }
    }
    // Without a FocusId control, the first tab stop gets the focus.
    if (focus == nullptr) {
        focus = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    }
    if (focus) {
        // With lParam TRUE, WM_NEXTDLGCTL takes wParam as the window to focus and lets the dialog
        // manager update the default button.
        SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    }

    MSG msg;
    // The loop ends when EndModal sets ended, when GetMessageW returns 0 on WM_QUIT, or when it
    // returns -1 on an error.
    while (!window->ended.load()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside ours
            }
            break;
        }
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    if (disableOwner) {
        EnableWindow(owner, TRUE);  // before hiding, so the owner becomes active again
    }
    ShowWindow(hwnd, SW_HIDE);
    return dialog.Result();
}

void Win32Backend::EndModal(CDialog& dialog) {
    if (DialogWindow* window = Find(dialog)) {
        // GetMessageW blocks until a message arrives; the WM_NULL below makes the loop check ended
        // without waiting for user input.
        window->ended = true;
        if (window->hwnd) {
            PostMessageW(window->hwnd, WM_NULL, 0, 0);  // wake its loop
        }
    }
}

// The lookup and the post happen under one lock, so Unrealise cannot remove the record in between.
void Win32Backend::Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(&dialog);
    if (it != windows_.end() && it->second->hwnd) {
        PostMessageW(it->second->hwnd, message, wParam, lParam);
    }
}

// On the user-interface thread, or without a dispatcher, the call runs at once; otherwise
// SendMessageW blocks this thread until the dispatcher has run it there.
void Win32Backend::RunOnUiThread(const std::function<void()>& call) {
    if (GetCurrentThreadId() == uiThreadId_ || dispatcher_ == nullptr) {
        call();
        return;
    }
    SendMessageW(static_cast<HWND>(dispatcher_), kRunCall, 0, reinterpret_cast<LPARAM>(&call));
}

int Win32Backend::MessageBox(CDialog* owner, const std::u16string& text, unsigned type) {
    // The owner is the given dialog's window, else the main window, else none; the caption is the
    // program name.
    HWND ownerWindow = owner ? static_cast<HWND>(WindowOf(*owner)) : nullptr;
    if (ownerWindow == nullptr) {
        ownerWindow = static_cast<HWND>(mainWindow_.load());
    }
    return MessageBoxW(ownerWindow, Wide(text).c_str(), Wide(kProgramName).c_str(), type);
}

std::optional<std::string> Win32Backend::RunSaveDialog(const std::u16string& proposedName) {
    // The vector starts zero-filled and the copy leaves its last element untouched, so the
    // proposed name stays terminated even when cut.
    std::vector<wchar_t> path(32768, L'\0');
    const std::wstring proposed = Wide(proposedName);
    proposed.copy(path.data(), std::min(proposed.size(), path.size() - 1));
    // The filter holds display name and pattern pairs; the literal's own terminator supplies the
    // second zero that ends the list.
    static constexpr wchar_t kFilter[] = L"PDF Document (*.pdf)\0*.pdf\0";

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    // Other parts of the program open card files by relative path: the current directory
    // must not move.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetSaveFileNameW(&ofn)) {
        return std::nullopt;
    }
    const std::wstring chosen(path.data());
    return Utf16ToUtf8(std::u16string(chosen.begin(), chosen.end()));
}

void Win32Backend::OpenDocument(const std::string& path) {
    OpenWithDefaultApplication(path);
}

void Win32Backend::Sleep(unsigned milliseconds) {
    ::Sleep(milliseconds);
}

intptr_t Win32Backend::HandleDialogMessage(DialogWindow& window, unsigned message, uintptr_t wParam,
                                           intptr_t lParam) {
    CDialog& dialog = *window.dialog;
    HWND hwnd = window.hwnd;
    if (message == WM_COMMAND) {
        // Through int16_t an id of 0xFFFF reads as -1, the id of a label without one.
        const int id = static_cast<int16_t>(LOWORD(wParam));
        const unsigned code = HIWORD(wParam);
        // Only the edited control is pulled, and the notification counts as handled.
        if (code == EN_CHANGE) {
            if (ControlMirror* m = window.MirrorOf(reinterpret_cast<HWND>(lParam))) {
                m->Pull();
            }
            return TRUE;
        }
        // Other notifications return FALSE, leaving them to the dialog manager.
        if (code != BN_CLICKED || window.ended.load()) {
            return code == BN_CLICKED;  // a click that came after the dialog ended does nothing
        }
        // Ticks made by the user (an automatic radio button also unticks its group) reach the
        // control objects before the handler reads them.
        for (ControlMirror& m : window.controls) {
            m.Pull();
        }
        dialog.OnCommand(id);
        return TRUE;
    }
    // The result goes in DWLP_MSGRESULT, since a dialog procedure's return value only says whether
    // it handled the message.
    if (message >= kFirstPrivate && message <= kLastPrivate) {
        const intptr_t result = dialog.Dispatch(message, wParam, lParam);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}

}  // namespace kivra::win32
