// Template 129: the registration form.
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;

constexpr uint32_t kEdit = TabStop | Border | AutoHScroll;

// The tab order is OK, Cancel, then the edits in this order; the statics are no tab stops.
constexpr ControlTemplate kControls[] = {
    {1, DefPushButton, TabStop, 123, 139, 41, 15, u"OK"},
    {2, PushButton, TabStop, 172, 139, 38, 15, u"Cancel"},
    {1033, Static, 0, 7, 6, 105, 8, u"Name"},
    {1004, Edit, kEdit, 7, 18, 105, 14, u""},
    {1034, Static, 0, 7, 34, 106, 8, u"Company"},
    {1005, Edit, kEdit, 7, 45, 105, 14, u""},
    {1039, Static, 0, 7, 64, 106, 8, u"Distributor"},
    {1013, Edit, kEdit, 7, 76, 105, 14, u""},
    {1035, Static, 0, 7, 94, 105, 8, u"Address"},
    {-1, Static, 0, 7, 108, 17, 8, u"P.C."},
    {1011, Edit, kEdit, 25, 105, 48, 14, u""},
    {1006, Edit, kEdit, 7, 123, 105, 14, u""},
    {1007, Edit, kEdit, 7, 140, 105, 14, u""},
    {1036, Static, 0, 124, 6, 86, 8, u"Phone"},
    {1008, Edit, kEdit, 124, 18, 85, 14, u""},
    {1037, Static, 0, 124, 34, 86, 8, u"Fax"},
    {1009, Edit, kEdit, 124, 45, 85, 14, u""},
    {1038, Static, 0, 124, 64, 86, 8, u"Email"},
    {1010, Edit, kEdit, 124, 76, 85, 14, u""},
};
}  // namespace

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
