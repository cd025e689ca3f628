// Template 102: the main dialog.
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;
using namespace kivra_dlg;

// Template order, which is the tab order.
constexpr ControlTemplate kControls[] = {
    {IDC_EXIT, PushButton, TabStop, 212, 194, 81, 28, u"Exit"},
    {IDC_START_UPDATE, DefPushButton, TabStop, 211, 70, 82, 28, u"Start update"},
    {IDC_STATUS, Edit, TabStop | Border | MultiLine | VScroll | AutoVScroll, 7, 18, 195, 143, u""},
    {IDC_STATUS_CAPTION, Static, 0, 7, 7, 196, 8, u"Status"},
    {IDC_SERIAL_CAPTION, Static, 0, 210, 7, 83, 8, u"Serial number"},
    {IDC_SERIAL, Edit, TabStop | Border | AutoHScroll, 211, 19, 82, 14, u""},
    {IDC_PASSWORD_CAPTION, Static, 0, 212, 36, 81, 8, u"Password"},
    {IDC_PASSWORD, Edit, TabStop | Border | AutoHScroll | Password, 211, 47, 82, 14, u""},
    {IDC_NOTIFY, CheckBox, TabStop, 213, 105, 80, 10, u"Receive update news"},
    {IDC_CHANGE_USER_INFO, PushButton, TabStop, 212, 125, 81, 14, u"Change user info"},
    {IDC_COUNT_BAR, ProgressBar, 0, 7, 216, 196, 5, u""},
    {IDC_FILE_BAR, ProgressBar, 0, 7, 186, 196, 5, u""},
    {IDC_COUNT_LABEL, Static, 0, 7, 204, 64, 8, u""},
    {IDC_FILE_LABEL, Static, 0, 7, 174, 196, 8, u""},
    {IDC_DOWNLOAD_MANUAL, PushButton, TabStop, 212, 145, 81, 14, u"Download user manual"},
    {IDC_WIFI_SETTINGS, PushButton, TabStop, 212, 165, 81, 14, u"WiFi settings"},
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
