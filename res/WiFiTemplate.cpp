// Template 130: the WiFi settings editor.
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "res/Templates.h"

namespace kivra {

namespace {
using enum ControlKind;
using namespace ControlStyle;
using namespace wifi_dlg;

// Each Group flag starts a new radio group, so mode, security and IP address are each chosen on
// their own. The Group flag on the SSID caption and on the IP address edit closes the radio group
// listed just before it. The radio buttons carry no TabStop, while the read-only MAC edit is still
// a tab stop.
constexpr ControlTemplate kControls[] = {
    {IDC_OK, DefPushButton, TabStop, 7, 170, 90, 14, u"Save"},
    {IDC_CANCEL, PushButton, TabStop, 151, 170, 87, 14, u"Cancel"},
    {IDC_MODE_GROUP, GroupBox, 0, 7, 7, 113, 37, u"Operation mode"},
    {IDC_STANDALONE, RadioButton, Group, 7, 17, 109, 10, u"Standalone"},
    {IDC_CLIENT, RadioButton, 0, 7, 30, 113, 10, u"Client"},
    {IDC_SECURITY_GROUP, GroupBox, 0, 129, 7, 109, 57, u"Security"},
    {IDC_OPEN, RadioButton, Group, 138, 17, 100, 10, u"Open"},
    {IDC_WPA, RadioButton, 0, 138, 30, 100, 10, u"WPA"},
    {IDC_WPA2, RadioButton, 0, 138, 43, 100, 10, u"WPA2"},
    {IDC_SSID_CAPTION, Static, Group, 7, 75, 56, 8, u"SSID"},
    {IDC_SSID, Edit, TabStop | Border | AutoHScroll, 64, 73, 174, 14, u""},
    {IDC_PASSWORD_CAPTION, Static, 0, 7, 93, 57, 8, u"Password"},
    {IDC_PASSWORD, Edit, TabStop | Border | AutoHScroll | Password, 64, 90, 174, 14, u""},
    {IDC_IP_GROUP, GroupBox, 0, 7, 112, 231, 40, u"IP Address"},
    {IDC_IP_AUTOMATIC, RadioButton, Group, 7, 125, 144, 10, u"Automatic (DHCP)"},
    {IDC_IP_MANUAL, RadioButton, 0, 7, 138, 47, 10, u"Manual"},
    {IDC_IP_ADDRESS, Edit, TabStop | Border | AutoHScroll | Group, 57, 137, 101, 14, u""},
    {IDC_RESET, PushButton, TabStop, 7, 153, 231, 14, u"Reset to defaults"},
    {IDC_SHOW_PASSWORD, CheckBox, TabStop, 162, 105, 76, 10, u"Show password"},
    {IDC_MAC_CAPTION, Static, 0, 7, 46, 47, 8, u"MAC Address"},
    {IDC_MAC, Edit, TabStop | Border | AutoHScroll | ReadOnly, 7, 56, 113, 14, u""},
};
}  // namespace

// A modal pop-up of 245 by 191 dialog units. Save and Cancel at y 170 end at 184, which is 7 units
// above the bottom edge.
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
