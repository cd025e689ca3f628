/*
 * Keeps a native Win32 control in step with its framework CWnd object. Push writes the object's
 * state to the window, but sends only what differs from the values it last pushed, which are
 * cached in members; the first Push sends everything. Pull copies the user's text or check state
 * back into the object and then records that state as pushed, so the next Push does not echo it
 * back. A thread-local flag marks the time Pull spends writing into the object, and appending_
 * keeps Pull out while the mirror appends text itself. Rich-edit boxes get their content by
 * streaming a document, not by setting text.
 */
#include "ui/win32/ControlMirror.h"

#include <algorithm>
#include <vector>

namespace kivra::win32 {

namespace {

// Per thread, and true only while Pull is writing into the object.
thread_local bool pulling = false;

std::u16string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One extra character for the terminator; empty text gives a buffer of one.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    const int got = GetWindowTextW(window, buffer.data(), length + 1);
    // Only the characters actually copied are used, and a negative count gives an empty string.
    return std::u16string(buffer.begin(), buffer.begin() + std::max(got, 0));
}

std::wstring Wide(std::u16string_view text) {
    // Copies code unit by code unit, which keeps UTF-16 as it is where wchar_t is 16 bits, as on
    // Windows.
    return std::wstring(text.begin(), text.end());
}

bool IsEdit(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::RichEdit;
}

bool IsCheckable(ControlKind kind) {
    return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

// Hands a document to the rich-text box in the sizes it asks for.
struct DocumentReader {
    const std::string* document;
    size_t offset;
};

// Called again and again by the box; each call copies up to `size` bytes from the offset. A
// 10,000-byte document read in 4,096-byte pieces gives 4,096, then 4,096, then 1,808, then 0,
// which ends the stream. Returning 0 reports no error.
DWORD CALLBACK ReadDocument(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* transferred) {
    auto* reader = reinterpret_cast<DocumentReader*>(cookie);
    const size_t left = reader->document->size() - reader->offset;
    // A negative request is treated as zero bytes.
    const size_t n = std::min(left, static_cast<size_t>(std::max<LONG>(size, 0)));
    std::copy_n(reader->document->data() + reader->offset, n, buffer);
    reader->offset += n;
    *transferred = static_cast<LONG>(n);
    return 0;
}

}  // namespace

bool PullingFromWindow() {
    return pulling;
}

void ControlMirror::PushText() {
    std::u16string_view appended;
    switch (control_.CatchUp(shownText_, appended)) {
        case CWnd::TextUpdate::None:
            break;
        case CWnd::TextUpdate::Append:
            // A status box grows by a line at a time: add it at the end (EM_REPLACESEL keeps the
            // rest), instead of sending the whole text again.
            if (!appended.empty()) {
                // Setting both ends of the selection to the text length puts the caret at the end.
                const LRESULT end = SendMessageW(window_, WM_GETTEXTLENGTH, 0, 0);
                SendMessageW(window_, EM_SETSEL, end, end);
                appending_ = true;  // its EN_CHANGE is ours, not the user's: nothing to pull
                SendMessageW(window_, EM_REPLACESEL, FALSE,
                             reinterpret_cast<LPARAM>(Wide(appended).c_str()));
                appending_ = false;
                // The caret moved with the new text: the framework's selection is pushed again.
                selStart_ = selEnd_ = -1;
            }
            break;
        case CWnd::TextUpdate::Replace: {
            const std::u16string& text = control_.GetWindowText();
            // Compared first so that the window is not set, and no EN_CHANGE raised, when it
            // already shows this text.
            if (WindowText(window_) != text) {
                SetWindowTextW(window_, Wide(text).c_str());
            }
            break;
        }
    }
}

void ControlMirror::PushDocument() {
    // The framework has read the document through the dialog's stream callback, piece by
    // piece; the box now reads it through EM_STREAMIN.
    document_ = control_.StreamedDocument();
    // The reader can live on the stack because SendMessageW does not return until the stream has
    // been read.
    DocumentReader reader{&document_, 0};
    ::EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reader);
    stream.pfnCallback = &ReadDocument;
    // The framework's SF_ values are Windows' own.
    const WPARAM format = control_.StreamedFormat();
    SendMessageW(window_, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
    SendMessageW(window_, EM_SETSEL, 0, 0);  // open at the top
    SendMessageW(window_, EM_SCROLLCARET, 0, 0);
}

void ControlMirror::Push(bool all) {
    const CWnd& c = control_;
    const ControlKind kind = c.Kind();
    all = all || !pushedOnce_;
    pushedOnce_ = true;

    if (kind == ControlKind::RichEdit) {
        // A negative width is cached but never sent to the box.
        if (all || c.TargetLineWidth() != lineWidth_) {
            lineWidth_ = c.TargetLineWidth();
            if (lineWidth_ >= 0) {
                SendMessageW(window_, EM_SETTARGETDEVICE, 0, lineWidth_);
            }
        }
        // Streams only when a format is set and the document differs from the one streamed last.
        if (c.StreamedFormat() != 0 && c.StreamedDocument() != document_) {
            PushDocument();
        }
    } else if (kind != ControlKind::ProgressBar) {
        PushText();
    }

    if (all || c.IsWindowEnabled() != enabled_) {
        enabled_ = c.IsWindowEnabled();
        EnableWindow(window_, enabled_ ? TRUE : FALSE);
    }
    if (all || c.IsWindowVisible() != visible_) {
        visible_ = c.IsWindowVisible();
        // SW_SHOWNA shows the control without activating it.
        ShowWindow(window_, visible_ ? SW_SHOWNA : SW_HIDE);
    }
    if (IsCheckable(kind) && (all || c.GetCheck() != check_)) {
        check_ = c.GetCheck();
        SendMessageW(window_, BM_SETCHECK, check_, 0);  // the same values
    }
    if (kind == ControlKind::ProgressBar) {
        if (all || c.RangeLower() != rangeLower_ || c.RangeUpper() != rangeUpper_) {
            rangeLower_ = c.RangeLower();
            rangeUpper_ = c.RangeUpper();
            SendMessageW(window_, PBM_SETRANGE32, rangeLower_, rangeUpper_);
            // Caching a position that differs forces PBM_SETPOS below even when the position
            // itself is unchanged: with position 5, position_ becomes 6, so 5 is sent again.
            position_ = c.GetPos() + 1;  // the range moved the bar: set the position again
        }
        if (all || c.GetPos() != position_) {
            position_ = c.GetPos();
            SendMessageW(window_, PBM_SETPOS, position_, 0);
        }
    }
    if (IsEdit(kind)) {
        if (kind == ControlKind::Edit && (all || c.GetLimitText() != limit_)) {
            limit_ = c.GetLimitText();
            SendMessageW(window_, EM_SETLIMITTEXT, limit_, 0);
        }
        // Only password-style edits get a password character; the repaint redraws the existing
        // text with the new character.
        if (kind == ControlKind::Edit && c.HasStyle(ControlStyle::Password) &&
            (all || static_cast<wchar_t>(c.GetPasswordChar()) != passwordChar_)) {
            passwordChar_ = static_cast<wchar_t>(c.GetPasswordChar());
            SendMessageW(window_, EM_SETPASSWORDCHAR, passwordChar_, 0);
            InvalidateRect(window_, nullptr, TRUE);
        }
        const bool selChanged = c.SelStart() != selStart_ || c.SelEnd() != selEnd_;
        const bool scrolled = c.GetFirstVisibleLine() != firstVisibleLine_;
        // When not pushing everything, a change of selection or of first visible line sends the
        // selection and scrolls to the caret. After an append has reset the cache to -1, the same
        // Push sends the selection again.
        if (!all && (selChanged || scrolled)) {
            selStart_ = c.SelStart();
            selEnd_ = c.SelEnd();
            firstVisibleLine_ = c.GetFirstVisibleLine();
            SendMessageW(window_, EM_SETSEL, selStart_, selEnd_);
            SendMessageW(window_, EM_SCROLLCARET, 0, 0);
        } else if (all) {
            selStart_ = c.SelStart();
            selEnd_ = c.SelEnd();
            firstVisibleLine_ = c.GetFirstVisibleLine();
        }
    }
}

void ControlMirror::Pull() {
    // The box raises EN_CHANGE for the mirror's own EM_REPLACESEL; the object already holds that
    // text.
    if (appending_) {
        return;
    }
    const ControlKind kind = control_.Kind();
    pulling = true;
    if (kind == ControlKind::Edit) {
        // Only plain edits pull text; rich-edit content is never read back.
        std::u16string text = WindowText(window_);
        if (text != control_.GetWindowText()) {
            control_.SetWindowText(text);
        }
        std::u16string_view ignored;
        // Marks the pulled text as shown, so that the next PushText does not send it back.
        control_.CatchUp(shownText_, ignored);  // the window shows it already
    } else if (IsCheckable(kind)) {
        // Any state other than checked, indeterminate included, is pulled as unchecked.
        const int state =
            SendMessageW(window_, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        if (state != control_.GetCheck()) {
            control_.SetCheck(state);
        }
    }
    pulling = false;
    // The object now holds what the window shows; remember it as pushed.
    check_ = control_.GetCheck();
    selStart_ = control_.SelStart();
    selEnd_ = control_.SelEnd();
    firstVisibleLine_ = control_.GetFirstVisibleLine();
}

}  // namespace kivra::win32
