// Control ids of the dialog templates, by template: the templates, the dialogs, the jobs that
// show a control and the front ends all use these names. An id may mean another control in
// another template.
#pragma once

namespace kivra {

// In every template: the buttons that end a dialog carry the answer they give as their id
// (IDOK, IDCANCEL), and a label nobody addresses is IDC_STATIC.
inline constexpr int IDC_OK = 1;
inline constexpr int IDC_CANCEL = 2;
inline constexpr int IDC_STATIC = -1;

// Template 102, the main dialog.
namespace kivra_dlg {
inline constexpr int IDC_EXIT = IDC_OK;
inline constexpr int IDC_START_UPDATE = 1000;
inline constexpr int IDC_STATUS = 1001;
inline constexpr int IDC_SERIAL = 1002;
inline constexpr int IDC_PASSWORD = 1003;
inline constexpr int IDC_NOTIFY = 1006;
inline constexpr int IDC_CHANGE_USER_INFO = 1007;
inline constexpr int IDC_COUNT_BAR = 1008;
inline constexpr int IDC_COUNT_LABEL = 1009;
inline constexpr int IDC_DOWNLOAD_MANUAL = 1010;
inline constexpr int IDC_WIFI_SETTINGS = 1012;
inline constexpr int IDC_STATUS_CAPTION = 1030;
inline constexpr int IDC_SERIAL_CAPTION = 1031;
inline constexpr int IDC_PASSWORD_CAPTION = 1032;
inline constexpr int IDC_FILE_BAR = 1045;
inline constexpr int IDC_FILE_LABEL = 1046;
// The four controls the update job shows while it fetches files.
inline constexpr int kProgressControls[] = {IDC_COUNT_BAR, IDC_COUNT_LABEL, IDC_FILE_BAR,
                                            IDC_FILE_LABEL};
}  // namespace kivra_dlg

// Template 129, the registration form.
namespace reg_dlg {
inline constexpr int IDC_NAME = 1004;
inline constexpr int IDC_COMPANY = 1005;
inline constexpr int IDC_ADDRESS1 = 1006;
inline constexpr int IDC_ADDRESS2 = 1007;
inline constexpr int IDC_PHONE = 1008;
inline constexpr int IDC_FAX = 1009;
inline constexpr int IDC_EMAIL = 1010;
inline constexpr int IDC_ZIP = 1011;
inline constexpr int IDC_DISTRIBUTOR = 1013;
inline constexpr int IDC_NAME_CAPTION = 1033;
inline constexpr int IDC_COMPANY_CAPTION = 1034;
inline constexpr int IDC_ADDRESS_CAPTION = 1035;
inline constexpr int IDC_PHONE_CAPTION = 1036;
inline constexpr int IDC_FAX_CAPTION = 1037;
inline constexpr int IDC_EMAIL_CAPTION = 1038;
inline constexpr int IDC_DISTRIBUTOR_CAPTION = 1039;
}  // namespace reg_dlg

// Template 130, the WiFi settings.
namespace wifi_dlg {
inline constexpr int IDC_PASSWORD = 1003;
inline constexpr int IDC_RESET = 1007;
inline constexpr int IDC_STANDALONE = 1010;
inline constexpr int IDC_CLIENT = 1011;
inline constexpr int IDC_OPEN = 1012;
inline constexpr int IDC_WPA = 1013;
inline constexpr int IDC_WPA2 = 1014;
inline constexpr int IDC_SSID = 1015;
inline constexpr int IDC_IP_AUTOMATIC = 1017;
inline constexpr int IDC_IP_MANUAL = 1018;
inline constexpr int IDC_IP_ADDRESS = 1019;
inline constexpr int IDC_SHOW_PASSWORD = 1021;
inline constexpr int IDC_MAC = 1023;
inline constexpr int IDC_PASSWORD_CAPTION = 1032;
inline constexpr int IDC_MODE_GROUP = 1040;
inline constexpr int IDC_SECURITY_GROUP = 1041;
inline constexpr int IDC_SSID_CAPTION = 1042;
inline constexpr int IDC_IP_GROUP = 1043;
inline constexpr int IDC_MAC_CAPTION = 1044;
}  // namespace wifi_dlg

// Template 131, the privacy-policy agreement.
namespace agree_dlg {
inline constexpr int IDC_POLICY = 1029;
}  // namespace agree_dlg

}  // namespace kivra
