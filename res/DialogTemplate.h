// Dialog templates as data: every backend realises a dialog from the same table of controls,
// their kinds, styles and positions in dialog units. Controls are listed in template order,
// which is also the order the Tab key follows among the controls marked as tab stops.
#pragma once

#include <cstdint>
#include <span>

namespace kivra {

enum class ControlKind {
    Static,
    Edit,
    PushButton,
    DefPushButton,
    CheckBox,     // automatic check box
    RadioButton,  // automatic radio button
    GroupBox,
    ProgressBar,
    RichEdit,  // the RichEdit 2.0 class "RichEdit20W"
};

// Control styles a backend must honour.
namespace ControlStyle {
enum : uint32_t {
    TabStop = 1u << 0,
    Group = 1u << 1,  // starts a radio group
    Border = 1u << 2,
    MultiLine = 1u << 3,
    VScroll = 1u << 4,
    AutoHScroll = 1u << 5,
    AutoVScroll = 1u << 6,
    Password = 1u << 7,
    ReadOnly = 1u << 8,
    WantReturn = 1u << 9,
};
}

namespace DialogStyle {
enum : uint32_t {
    Popup = 1u << 0,
    Caption = 1u << 1,
    SysMenu = 1u << 2,
    ModalFrame = 1u << 3,
    AppWindow = 1u << 4,  // has a task-bar button
};
}

struct ControlTemplate {
    int id;
    ControlKind kind;
    uint32_t style;
    int x, y, width, height;  // dialog units
    const char16_t* text;     // the template's own text; the dialogs replace it at run time
};

struct DialogTemplate {
    int id;
    int width, height;  // dialog units
    uint32_t style;
    const char16_t* title;
    const char16_t* fontName;
    int fontSize;  // points
    std::span<const ControlTemplate> controls;
};

// Template ids.
inline constexpr int IDD_KIVRA_DIALOG = 102;
inline constexpr int IDD_REGISTRATION = 129;
inline constexpr int IDD_WIFI_SETTINGS = 130;
inline constexpr int IDD_AGREEMENT = 131;

// The template with that id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace kivra
