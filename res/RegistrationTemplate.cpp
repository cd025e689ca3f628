// Template 129: the registration form.
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;
using namespace reg_dlg;

// The style that every edit box in this form shares: a bordered tab stop that scrolls sideways, so
// text longer than the box can still be typed.
constexpr uint32_t kEdit = TabStop | Border | AutoHScroll;

// The tab order is OK, Cancel, then the edits in this order; the statics are no tab stops.
constexpr ControlTemplate kControls[] = {
    {IDC_OK, DefPushButton, TabStop, 123, 139, 41, 15, u"OK"},
    {IDC_CANCEL, PushButton, TabStop, 172, 139, 38, 15, u"Cancel"},
    {IDC_NAME_CAPTION, Static, 0, 7, 6, 105, 8, u"Name"},
    {IDC_NAME, Edit, kEdit, 7, 18, 105, 14, u""},
    {IDC_COMPANY_CAPTION, Static, 0, 7, 34, 106, 8, u"Company"},
    {IDC_COMPANY, Edit, kEdit, 7, 45, 105, 14, u""},
    {IDC_DISTRIBUTOR_CAPTION, Static, 0, 7, 64, 106, 8, u"Distributor"},
    {IDC_DISTRIBUTOR, Edit, kEdit, 7, 76, 105, 14, u""},
    {IDC_ADDRESS_CAPTION, Static, 0, 7, 94, 105, 8, u"Address"},
    {IDC_STATIC, Static, 0, 7, 108, 17, 8, u"P.C."},
    {IDC_ZIP, Edit, kEdit, 25, 105, 48, 14, u""},
    {IDC_ADDRESS1, Edit, kEdit, 7, 123, 105, 14, u""},
    {IDC_ADDRESS2, Edit, kEdit, 7, 140, 105, 14, u""},
    {IDC_PHONE_CAPTION, Static, 0, 124, 6, 86, 8, u"Phone"},
    {IDC_PHONE, Edit, kEdit, 124, 18, 85, 14, u""},
    {IDC_FAX_CAPTION, Static, 0, 124, 34, 86, 8, u"Fax"},
    {IDC_FAX, Edit, kEdit, 124, 45, 85, 14, u""},
    {IDC_EMAIL_CAPTION, Static, 0, 124, 64, 86, 8, u"Email"},
    {IDC_EMAIL, Edit, kEdit, 124, 76, 85, 14, u""},
};
}  // namespace

// A modal pop-up of 217 by 161 dialog units. OK and Cancel at y 139 with height 15 end at 154, the
// same bottom as the second address line (140 + 14), which leaves a 7-unit margin below both.
const DialogTemplate kRegistrationTemplate = {
    IDD_REGISTRATION,
    217,
    161,
    DialogStyle::Popup | DialogStyle::Caption | DialogStyle::SysMenu | DialogStyle::ModalFrame,
    u"User registration",
    u"MS Shell Dlg",
    8,
    kControls,
};

}  // namespace kivra
