// Keeps a real control in step with the framework's control object: pushes the object's state
// (text, enabled, visible, check, progress range and position, input limit, masking character,
// caret and scrolling, a rich-text box's document) into the window, sending only what changed,
// and pulls what the user changed (typed text, ticks) back into the object.
#pragma once

#include <cstddef>
#include <string>

// The framework's names first: <windows.h> defines some of them (BST_CHECKED, SF_RTF) as macros.
#include "ui/CWnd.h"
#include "ui/win32/WindowsApi.h"

namespace kivra::win32 {

class ControlMirror {
  public:
    ControlMirror(HWND window, CWnd& control) : window_(window), control_(control) {}

    HWND Window() const { return window_; }
    CWnd& Control() const { return control_; }

    // Sends the object's state into the window; everything when `all`, else what changed.
    void Push(bool all);
    // Takes the window's text and check state into the object.
    void Pull();

  private:
    void PushText();
    void PushDocument();

    HWND window_;
    CWnd& control_;
    bool pushedOnce_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    int check_ = 0;
    int rangeLower_ = 0;
    int rangeUpper_ = 100;
    int position_ = 0;
    size_t limit_ = 0;
    wchar_t passwordChar_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
    int firstVisibleLine_ = 0;
    int lineWidth_ = -1;
    std::string document_;
    CWnd::ShownText shownText_;
    bool appending_ = false;
};

}  // namespace kivra::win32

namespace kivra::win32 {
// True while a Pull writes into a control object: the change came from the window itself and
// must not be pushed back.
bool PullingFromWindow();
}  // namespace kivra::win32
