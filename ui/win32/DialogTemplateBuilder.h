// Turns a dialog template of res/ into the in-memory DLGTEMPLATEEX that the Windows dialog
// manager creates a dialog from: the same table every backend realises, in dialog units and with
// the template's font, so Windows itself lays the dialog out.
#pragma once

#include <cstdint>
#include <vector>

#include "res/DialogTemplate.h"

namespace kivra::win32 {

// The template's bytes, DWORD-aligned as the dialog manager needs them.
std::vector<uint32_t> BuildDialogTemplate(const DialogTemplate& tpl);

// The window class and the styles a control of `tpl` is created with.
struct ControlCreation {
    const wchar_t* windowClass;
    uint32_t style;
    uint32_t exStyle;
};
ControlCreation ControlCreationFor(const ControlTemplate& tpl);

}  // namespace kivra::win32
