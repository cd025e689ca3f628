// Template 102: the main dialog.
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;

// Template order, which is the tab order.
constexpr ControlTemplate kControls[] = {
    {1, PushButton, TabStop, 212, 194, 81, 28, u"Exit"},
    {1000, DefPushButton, TabStop, 211, 70, 82, 28, u"Start update"},
    {1001, Edit, TabStop | Border | MultiLine | VScroll | AutoVScroll, 7, 18, 195, 143, u""},
    {1030, Static, 0, 7, 7, 196, 8, u"Status"},
    {1031, Static, 0, 210, 7, 83, 8, u"Serial number"},
    {1002, Edit, TabStop | Border | AutoHScroll, 211, 19, 82, 14, u""},
    {1032, Static, 0, 212, 36, 81, 8, u"Password"},
    {1003, Edit, TabStop | Border | AutoHScroll | Password, 211, 47, 82, 14, u""},
    {1006, CheckBox, TabStop, 213, 105, 80, 10, u"Receive update news"},
    {1007, PushButton, TabStop, 212, 125, 81, 14, u"Change user info"},
    {1008, ProgressBar, 0, 7, 216, 196, 5, u""},
    {1045, ProgressBar, 0, 7, 186, 196, 5, u""},
    {1009, Static, 0, 7, 204, 64, 8, u""},
    {1046, Static, 0, 7, 174, 196, 8, u""},
    {1010, PushButton, TabStop, 212, 145, 81, 14, u"Download user manual"},
    {1012, PushButton, TabStop, 212, 165, 81, 14, u"WiFi settings"},
};
}  // namespace

// A caption but no system menu (so no close box and no minimise box); a task-bar button.
const DialogTemplate kMainDialogTemplate = {
    IDD_KIVRA_DIALOG,
    300,
    228,
    DialogStyle::Popup | DialogStyle::Caption | DialogStyle::AppWindow,
    u"UPDATE",
    u"MS Shell Dlg",
    8,
    kControls,
};

}  // namespace kivra
