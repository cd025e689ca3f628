// Template 130: the WiFi settings editor.
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;

// Tab stops, in template order: 1, 2, 1015, 1003, 1019, 1007, 1021, 1023.
constexpr ControlTemplate kControls[] = {
    {1, DefPushButton, TabStop, 7, 170, 90, 14, u"Save"},
    {2, PushButton, TabStop, 151, 170, 87, 14, u"Cancel"},
    {1040, GroupBox, 0, 7, 7, 113, 37, u"Operation mode"},
    {1010, RadioButton, Group, 7, 17, 109, 10, u"Standalone"},
    {1011, RadioButton, 0, 7, 30, 113, 10, u"Client"},
    {1041, GroupBox, 0, 129, 7, 109, 57, u"Security"},
    {1012, RadioButton, Group, 138, 17, 100, 10, u"Open"},
    {1013, RadioButton, 0, 138, 30, 100, 10, u"WPA"},
    {1014, RadioButton, 0, 138, 43, 100, 10, u"WPA2"},
    {1042, Static, Group, 7, 75, 56, 8, u"SSID"},
    {1015, Edit, TabStop | Border | AutoHScroll, 64, 73, 174, 14, u""},
    {1032, Static, 0, 7, 93, 57, 8, u"Password"},
    {1003, Edit, TabStop | Border | AutoHScroll | Password, 64, 90, 174, 14, u""},
    {1043, GroupBox, 0, 7, 112, 231, 40, u"IP Address"},
    {1017, RadioButton, Group, 7, 125, 144, 10, u"Automatic (DHCP)"},
    {1018, RadioButton, 0, 7, 138, 47, 10, u"Manual"},
    {1019, Edit, TabStop | Border | AutoHScroll | Group, 57, 137, 101, 14, u""},
    {1007, PushButton, TabStop, 7, 153, 231, 14, u"Reset to defaults"},
    {1021, CheckBox, TabStop, 162, 105, 76, 10, u"Show password"},
    {1044, Static, 0, 7, 46, 47, 8, u"MAC Address"},
    {1023, Edit, TabStop | Border | AutoHScroll | ReadOnly, 7, 56, 113, 14, u""},
};
}  // namespace

const DialogTemplate kWiFiSettingsTemplate = {
    IDD_WIFI_SETTINGS,
    245,
    191,
    DialogStyle::Popup | DialogStyle::Caption | DialogStyle::SysMenu | DialogStyle::ModalFrame,
    u"WiFi settings",
    u"MS Shell Dlg",
    8,
    kControls,
};

}  // namespace kivra
