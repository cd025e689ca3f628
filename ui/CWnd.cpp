/*
 * Keeps each control's state as plain values and reports every change to the owning dialog, which
 * forwards it to the backend. Each text change raises a revision. An append at the end leaves
 * replacedRevision_ alone, so CatchUp can give a mirror only the new tail, while any other change
 * forces a full replace. A running newline count keeps line counts and caret scrolling cheap as
 * text grows.
 */
#include "ui/CWnd.h"

#include <algorithm>

#include "ui/CDialog.h"

namespace kivra {

namespace {
// The masking character a password edit starts with.
constexpr char16_t kDefaultPasswordChar = u'\u25CF';
// A rich-text box asks for the document in pieces of this size.
constexpr int32_t kStreamBufferSize = 4096;

int CountNewlines(std::u16string_view text) {
    return static_cast<int>(std::count(text.begin(), text.end(), u'\n'));
}
}  // namespace

CWnd::CWnd(CDialog& owner, const ControlTemplate& tpl) : owner_(owner), tpl_(tpl) {
    // A template with no text starts empty.
    text_ = tpl.text ? tpl.text : u"";
    newlines_ = CountNewlines(text_);
    // Only edits with the password style start masked.
    if (tpl.kind == ControlKind::Edit && (tpl.style & ControlStyle::Password)) {
        passwordChar_ = kDefaultPasswordChar;
    }
}

void CWnd::Changed() {
    owner_.ControlChanged(*this);
}

void CWnd::SetWindowText(std::u16string_view text) {
    text_.assign(text);
    newlines_ = CountNewlines(text_);
    // A full replacement: mirrors must redraw everything, and the caret and scroll go back to the
    // start.
    replacedRevision_ = ++revision_;
    selStart_ = selEnd_ = 0;
    firstVisibleLine_ = 0;
    Changed();
}

void CWnd::ReplaceSel(std::u16string_view text) {
    // The selection may run backwards; min and max put it in order.
    const size_t start = static_cast<size_t>(std::min(selStart_, selEnd_));
    const size_t end = static_cast<size_t>(std::max(selStart_, selEnd_));
    // Append path. Example: text "ab" at revision 5 with the caret at 2; ReplaceSel("c") counts
    // newlines only in "c" and moves to revision 6. replacedRevision_ stays, so a mirror at
    // revision 5 with length 2 receives Append "c".
    if (start == text_.size()) {
        text_.append(text);
        newlines_ += CountNewlines(text);
        ++revision_;
    } else {
        // Any other edit recounts every newline and counts as a replacement.
        text_.replace(start, end - start, text);
        newlines_ = CountNewlines(text_);
        replacedRevision_ = ++revision_;
    }
    selStart_ = selEnd_ = static_cast<int>(start + text.size());
    Changed();
}

CWnd::TextUpdate CWnd::CatchUp(ShownText& shown, std::u16string_view& appended) const {
    TextUpdate update = TextUpdate::Replace;
    if (shown.valid && shown.revision == revision_) {
        update = TextUpdate::None;
    } else if (shown.valid && shown.revision >= replacedRevision_ && shown.length <= text_.size()) {
        // Since the mirror's copy the text only grew at its end.
        update = TextUpdate::Append;
        appended = std::u16string_view(text_).substr(shown.length);
    }
    // The mirror's record is updated in every case; the control itself does not change.
    shown = ShownText{revision_, text_.size(), true};
    return update;
}

void CWnd::EnableWindow(bool enable) {
    enabled_ = enable;
    Changed();
}

void CWnd::ShowWindow(bool show) {
    visible_ = show;
    Changed();
}

void CWnd::SetCheck(int state) {
    check_ = state;
    Changed();
}

void CWnd::SetRange(int lower, int upper) {
    rangeLower_ = lower;
    rangeUpper_ = upper;
    Changed();
}

void CWnd::SetPos(int position) {
    position_ = position;
    Changed();
}

void CWnd::LimitText(size_t limit) {
    // Sets the limit without trimming the current text and without a change notification.
    limit_ = limit;
}

void CWnd::SetPasswordChar(char16_t ch) {
    passwordChar_ = ch;
    Changed();
}

std::u16string CWnd::DisplayText() const {
    if (passwordChar_ == 0) {
        return text_;
    }
    // One mask per UTF-16 unit, so a surrogate pair shows as two masks.
    return std::u16string(text_.size(), passwordChar_);
}

bool CWnd::TypeText(std::u16string_view text) {
    if (HasStyle(ControlStyle::ReadOnly)) {
        return false;
    }
    // Example: limit 3 and "abcde" give "abc"; a limit of 0 lets the text through whole.
    if (limit_ != 0 && text.size() > limit_) {
        text = text.substr(0, limit_);
    }
    SetWindowText(text);
    // SetWindowText put the caret at 0, so it is moved to the end; this sends a second
    // notification.
    SetSel(static_cast<int>(text_.size()), static_cast<int>(text_.size()));
    return true;
}

void CWnd::SetSel(int start, int end) {
    const int length = static_cast<int>(text_.size());
    // Like EM_SETSEL: -1 or beyond the end means the end.
    auto clamp = [length](int v) { return (v < 0 || v > length) ? length : v; };
    selStart_ = clamp(start);
    selEnd_ = clamp(end);
    Changed();
}

int CWnd::GetLineCount() const {
    return 1 + newlines_;
}

int CWnd::VisibleLineCount() const {
    // Integer division: a height of 20 gives 2 lines, and any height under 16 gives 1.
    return std::max(1, tpl_.height / 8);
}

void CWnd::ScrollCaret() {
    const size_t caret = std::min<size_t>(selEnd_, text_.size());
    const int caretLine = caret == text_.size()
                              ? newlines_
                              : CountNewlines(std::u16string_view(text_).substr(0, caret));
    const int visible = VisibleLineCount();
    if (caretLine < firstVisibleLine_) {
        firstVisibleLine_ = caretLine;
    } else if (caretLine >= firstVisibleLine_ + visible) {
        firstVisibleLine_ = caretLine - visible + 1;
    }
    Changed();
}

long CWnd::StreamIn(unsigned format, EDITSTREAM& stream) {
    // The old document is dropped even when there is no callback, leaving it empty and the result
    // 0.
    document_.clear();
    documentFormat_ = format;
    stream.dwError = 0;
    if (stream.pfnCallback) {
        uint8_t buffer[kStreamBufferSize];
        for (;;) {
            int32_t got = 0;
            const uint32_t error = stream.pfnCallback(stream.dwCookie, buffer, sizeof buffer, &got);
            // The callback's error is kept in dwError and ends the stream; the bytes read so far
            // stay.
            if (error != 0) {
                stream.dwError = error;
                break;
            }
            if (got <= 0) {
                break;
            }
            document_.append(reinterpret_cast<const char*>(buffer),
                             static_cast<size_t>(std::min(got, kStreamBufferSize)));
        }
    }
    Changed();
    return static_cast<long>(document_.size());
}

}  // namespace kivra
