// Template 131: the privacy-policy agreement dialog.
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;
using namespace agree_dlg;

// Template order makes the tab order Accept, Deny, then the policy box; WantReturn lets the
// multi-line rich edit take Enter as a new line rather than pressing the default Accept button.
constexpr ControlTemplate kControls[] = {
    {IDC_OK, DefPushButton, TabStop, 7, 244, 50, 14, u"Accept"},
    {IDC_CANCEL, PushButton, TabStop, 321, 244, 50, 14, u"Deny"},
    {IDC_POLICY, RichEdit,
     TabStop | Border | MultiLine | VScroll | AutoVScroll | AutoHScroll | WantReturn, 7, 7, 364,
     233, u""},
};
}  // namespace

// A modal pop-up of 378 by 265 dialog units with caption and system menu; without AppWindow it
// gets no task-bar button.
const DialogTemplate kAgreementTemplate = {
    IDD_AGREEMENT,
    378,
    265,
    DialogStyle::Popup | DialogStyle::Caption | DialogStyle::SysMenu | DialogStyle::ModalFrame,
    u"Privacy policy",
    u"MS Shell Dlg",
    8,
    kControls,
};

}  // namespace kivra
