// One child control of a realised dialog, held as a plain object: its text, enabled and visible
// state, check state, progress range and position, edit limit, masking character, caret and
// scroll position, and a rich-text box's streamed-in document. A backend mirrors these values
// into real widgets; the headless backend has nothing but them.
//
// Controls belong to their dialog's thread; a job asks the dialog's backend to carry a change
// over (JobWindow::ShowProgressControl).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "res/DialogTemplate.h"

namespace kivra {

class CDialog;

// Check states of buttons.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// Rich-text stream-in, as EM_STREAMIN takes it: the callback fills `buffer` with at most `size`
// bytes, stores the count in `*transferred` and returns 0 (anything else is an error); a call
// that hands over 0 bytes ends the stream.
using EditStreamCallback = uint32_t (*)(uintptr_t cookie, uint8_t* buffer, int32_t size,
                                        int32_t* transferred);
struct EDITSTREAM {
    uintptr_t dwCookie = 0;
    uint32_t dwError = 0;
    EditStreamCallback pfnCallback = nullptr;
};
inline constexpr unsigned SF_TEXT = 0x1;
inline constexpr unsigned SF_RTF = 0x2;

class CWnd {
  public:
    CWnd(CDialog& owner, const ControlTemplate& tpl);
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    const ControlTemplate& Template() const { return tpl_; }
    int GetDlgCtrlID() const { return tpl_.id; }
    ControlKind Kind() const { return tpl_.kind; }
    bool HasStyle(uint32_t style) const { return (tpl_.style & style) != 0; }
    CDialog& Owner() const { return owner_; }

    void SetWindowText(std::u16string_view text);
    const std::u16string& GetWindowText() const { return text_; }
    int GetWindowTextLength() const { return static_cast<int>(text_.size()); }
    // Like EM_REPLACESEL: `text` takes the selection's place and the caret follows it. With the
    // caret at the end this appends, and a mirror of the box then sends only the new part.
    void ReplaceSel(std::u16string_view text);

    // Counts every change of the text; lets a mirror tell cheaply whether it is behind.
    uint64_t TextRevision() const { return revision_; }
    // What a mirror of the text has shown: the revision and the length it had then.
    struct ShownText {
        uint64_t revision = 0;
        size_t length = 0;
        bool valid = false;
    };
    enum class TextUpdate { None, Append, Replace };
    // What a mirror that has shown `shown` must do to show the text now: nothing, append
    // `appended` (only text was added at the end since), or replace all of it. Records the text
    // as shown. Work in proportion to what changed, not to the whole text.
    TextUpdate CatchUp(ShownText& shown, std::u16string_view& appended) const;

    void EnableWindow(bool enable);
    bool IsWindowEnabled() const { return enabled_; }
    void ShowWindow(bool show);
    bool IsWindowVisible() const { return visible_; }

    // Check boxes and radio buttons.
    void SetCheck(int state);
    int GetCheck() const { return check_; }

    // Progress bars (range 0..100 until set).
    void SetRange(int lower, int upper);
    int RangeLower() const { return rangeLower_; }
    int RangeUpper() const { return rangeUpper_; }
    void SetPos(int position);
    int GetPos() const { return position_; }

    // Edits: the input limit in UTF-16 units (0: none), which applies to what the user types.
    void LimitText(size_t limit);
    size_t GetLimitText() const { return limit_; }
    // Password edits start with a masking character; 0 shows the text in clear.
    void SetPasswordChar(char16_t ch);
    char16_t GetPasswordChar() const { return passwordChar_; }
    // What the edit shows: the text, or one masking character per character of it.
    std::u16string DisplayText() const;
    // Replaces the text as typing would: cut to the input limit; refused when read-only.
    bool TypeText(std::u16string_view text);

    // Caret and scrolling, by UTF-16 index into the text. Lines end at "\n" (also in CR LF).
    void SetSel(int start, int end);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    // Scrolls so that the caret's line is visible.
    void ScrollCaret();
    int GetFirstVisibleLine() const { return firstVisibleLine_; }
    int GetLineCount() const;
    // Lines the box shows at once, from its height (8 dialog units a line).
    int VisibleLineCount() const;

    // Rich-text boxes.
    void SetTargetDevice(int lineWidth) { lineWidth_ = lineWidth; }
    int TargetLineWidth() const { return lineWidth_; }
    // Reads the stream into the box, replacing what it held; returns the bytes read. The whole
    // document is kept as it came (RTF for SF_RTF), for the backend to render.
    long StreamIn(unsigned format, EDITSTREAM& stream);
    const std::string& StreamedDocument() const { return document_; }
    unsigned StreamedFormat() const { return documentFormat_; }

  private:
    void Changed();

    CDialog& owner_;
    const ControlTemplate& tpl_;
    std::u16string text_;
    uint64_t revision_ = 0;
    uint64_t replacedRevision_ = 0;  // the last change that did more than append
    int newlines_ = 0;               // in text_, kept so that a growing box is not recounted
    bool enabled_ = true;
    bool visible_ = true;
    int check_ = BST_UNCHECKED;
    int rangeLower_ = 0;
    int rangeUpper_ = 100;
    int position_ = 0;
    size_t limit_ = 0;
    char16_t passwordChar_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
    int firstVisibleLine_ = 0;
    int lineWidth_ = -1;
    std::string document_;
    unsigned documentFormat_ = 0;
};

}  // namespace kivra
