/*
 * Edits one WiFiSettingsRecord in memory and writes it to the file only from OnSave. The radio
 * groups are bound as button indices (modeChoice, securityChoice, ipModeChoice), while the three
 * edits are bound as controls and read or written directly. Each handler first pulls the radio
 * state with UpdateData(true), changes settings, then calls ShowModeSettings, which derives the
 * choices and the enabled controls from settings and pushes them back.
 */
#include "app/WiFiSettingsDlg.h"

#include <cstdint>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "platform/Text.h"
#include "res/ControlIds.h"
#include "ui/DataExchange.h"
#include "ui/DialogBackend.h"

namespace kivra {

using namespace wifi_dlg;

namespace {

constexpr ControlTextBinding kCaptions[] = {
    {IDC_OK, msg::kSave},
    {IDC_CANCEL, msg::kWiFiCancel},
    {IDC_MODE_GROUP, msg::kOperationMode},
    {IDC_STANDALONE, msg::kStandaloneMode},
    {IDC_CLIENT, msg::kClientMode},
    {IDC_SECURITY_GROUP, msg::kSecurity},
    {IDC_OPEN, msg::kOpenSecurity},
    {IDC_WPA, msg::kWpa},
    {IDC_WPA2, msg::kWpa2},
    {IDC_SSID_CAPTION, msg::kSsidCaption},
    {IDC_PASSWORD_CAPTION, msg::kPasswordCaption},
    {IDC_IP_GROUP, msg::kIpAddressCaption},
    {IDC_IP_AUTOMATIC, msg::kAutomaticIp},
    {IDC_IP_MANUAL, msg::kManualIp},
    {IDC_RESET, msg::kResetToDefaults},
    {IDC_SHOW_PASSWORD, msg::kShowPassword},
    {IDC_MAC_CAPTION, msg::kMacAddressCaption},
    {0, 0},
};

// Scans one "%d" as a C-style scan does: leading blanks, an optional sign, at least one digit.
// Values beyond 32 bits wrap like the integers they end up in.
bool ScanNumber(std::u16string_view text, size_t& pos, int32_t& value) {
    while (pos < text.size() && (text[pos] == u' ' || (text[pos] >= u'\t' && text[pos] <= u'\r'))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    uint32_t number = 0;
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        // Unsigned arithmetic wraps modulo 2^32 instead of overflowing; for example "4294967297"
        // ends as 1.
        number = number * 10u + static_cast<uint32_t>(text[pos] - u'0');
        ++pos;
    }
    // A sign or blanks with no digit after them fail, and pos has still moved past them.
    if (pos == start) {
        return false;
    }
    // Negating in unsigned form and converting back gives the two's-complement value, so "-1"
    // yields -1 and "4294967295" also yields -1.
    value = static_cast<int32_t>(negative ? 0u - number : number);
    return true;
}
}  // namespace

CWiFiSettingsDlg::CWiFiSettingsDlg(DialogBackend& backend, CDialog* parent)
    : CDialog(IDD_WIFI_SETTINGS, backend, parent) {
    MapCommand(IDC_RESET, [this] { OnResetDefaults(); });
    MapCommand(IDC_STANDALONE, [this] { OnMode(WiFiMode::Standalone); });
    MapCommand(IDC_CLIENT, [this] { OnMode(WiFiMode::Client); });
    MapCommand(IDC_OPEN, [this] { OnSecurity(WiFiSecurity::Open); });
    MapCommand(IDC_WPA, [this] { OnSecurity(WiFiSecurity::WPA); });
    MapCommand(IDC_WPA2, [this] { OnSecurity(WiFiSecurity::WPA2); });
    MapCommand(IDC_IP_AUTOMATIC, [this] { OnIpMode(WiFiIpMode::Automatic); });
    MapCommand(IDC_IP_MANUAL, [this] { OnIpMode(WiFiIpMode::Manual); });
    MapCommand(IDC_SHOW_PASSWORD, [this] { OnShowPassword(); });
    MapCommand(IDOK, [this] { OnSave(); });
}

void CWiFiSettingsDlg::DoDataExchange(CDataExchange& dx) {
    // Radio groups exchange the index of the checked button counted from the first id;
    // ShowModeSettings uses -1 for neither mode button checked.
    DDX_Radio(dx, IDC_STANDALONE, modeChoice);
    DDX_Radio(dx, IDC_OPEN, securityChoice);
    DDX_Radio(dx, IDC_IP_AUTOMATIC, ipModeChoice);
    DDX_Control(dx, IDC_SSID, ssidEdit_);
    DDX_Control(dx, IDC_PASSWORD, passwordEdit_);
    DDX_Control(dx, IDC_IP_ADDRESS, ipEdit_);
}

bool CWiFiSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(MessageCatalog::GetText(msg::kWiFiTitle));
    MessageCatalog::ApplyTexts(*this, kCaptions);
    LoadWiFiSettings(settings, serialNumber);
    if (auto mac = ReadMacAddressText()) {
        GetDlgItem(IDC_MAC)->SetWindowText(*mac);
    }
    ShowModeSettings(true);
    // The mask character in use is kept so that hiding the password again can restore it.
    passwordChar = passwordEdit_->GetPasswordChar();
    return true;
}

void CWiFiSettingsDlg::Enable(int id, bool enable) {
    GetDlgItem(id)->EnableWindow(enable);
}

void CWiFiSettingsDlg::ShowModeSettings(bool setTexts) {
    // Client fields by default; the Standalone branch swaps them in.
    WiFiTextField ssidField = WiFiTextField::clientSsid;
    WiFiTextField passwordField = WiFiTextField::clientPassword;
    if (settings.mode() == WiFiMode::Standalone) {
        modeChoice = 0;
        // Standalone has no IP settings, and disabling these buttons keeps OnIpMode from being
        // reached in that mode.
        Enable(IDC_IP_ADDRESS, false);
        Enable(IDC_IP_AUTOMATIC, false);
        Enable(IDC_IP_MANUAL, false);
        ShowSecurity(settings.standaloneSecurity());
        ssidField = WiFiTextField::standaloneSsid;
        passwordField = WiFiTextField::standalonePassword;
    } else {
        // Client; a file with any other mode is shown as Save will treat it, as Client settings,
        // with neither mode button checked until the user picks one.
        modeChoice = settings.mode() == WiFiMode::Client ? 1 : -1;
        Enable(IDC_IP_ADDRESS, true);
        Enable(IDC_IP_AUTOMATIC, true);
        Enable(IDC_IP_MANUAL, true);
        ShowSecurity(settings.clientSecurity());
        ShowIpMode(settings.clientIpMode());
    }
    // Texts are reloaded only at start, on a mode change or after a reset; security and IP changes
    // keep what the user has typed.
    if (setTexts) {
        ssidEdit_->SetWindowText(settings.Text(ssidField));
        passwordEdit_->SetWindowText(settings.Text(passwordField));
    }
    UpdateData(false);
}

void CWiFiSettingsDlg::ShowSecurity(int32_t value) {
    // Stored values 2 and 3 both check the WPA2 button, so a file holding 3 is saved back as 2;
    // any other value leaves the choice and the password controls as they were.
    switch (value) {
        case 0:
            securityChoice = 0;
            Enable(IDC_PASSWORD, false);
            Enable(IDC_SHOW_PASSWORD, false);
            break;
        case 1:
        case 2:
        case 3:
            securityChoice = value == 1 ? 1 : 2;
            Enable(IDC_PASSWORD, true);
            Enable(IDC_SHOW_PASSWORD, true);
            break;
        default:
            break;
    }
}

// Values other than the two modes change nothing; the address is shown only for Manual, so an
// address stored with Automatic is never displayed.
void CWiFiSettingsDlg::ShowIpMode(int32_t value) {
    if (value == WiFiIpMode::Automatic) {
        ipModeChoice = 0;
        Enable(IDC_IP_ADDRESS, false);
    } else if (value == WiFiIpMode::Manual) {
        ipModeChoice = 1;
        Enable(IDC_IP_ADDRESS, true);
        ShowIpAddress(settings.clientIpAddress());
    }
}

// Most significant byte first: 0x0A000001 is shown as 10.0.0.1.
void CWiFiSettingsDlg::ShowIpAddress(uint32_t v) {
    ipEdit_->SetWindowText(
        FormatText(u"%d.%d.%d.%d", {static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255),
                                    static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)}));
}

// Returns -1 for an empty edit, -2 when the text is not four numbers joined by dots, and 0 after
// storing the address; only 0 changes settings.
int CWiFiSettingsDlg::ParseIpAddress() {
    const std::u16string& text = ipEdit_->GetWindowText();
    if (text.empty()) {
        return -1;
    }
    int32_t numbers[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u'.') {
                return -2;
            }
            ++pos;
        }
        if (!ScanNumber(text, pos, numbers[i])) {
            return -2;
        }
    }
    uint32_t t = static_cast<uint32_t>(numbers[0]);
    for (int i = 1; i < 4; ++i) {
        t = (t * 256u) | static_cast<uint32_t>(numbers[i]);
    }
    settings.setClientIpAddress(t);
    return 0;
}

// The checked button's index is the stored security value; -1, no button checked, passes through
// as -1.
int CWiFiSettingsDlg::SecurityFromChoice() const {
    return (securityChoice >= 0 && securityChoice <= 2) ? securityChoice : -1;
}

// Copies the edits into the fields of the mode being left; an empty network name keeps the stored
// one, and the password is kept only when that mode's stored security is not open.
void CWiFiSettingsDlg::KeepEditsOfMode(int32_t mode) {
    const bool standalone = mode == WiFiMode::Standalone;
    const std::u16string& ssid = ssidEdit_->GetWindowText();
    if (!ssid.empty()) {
        settings.SetText(standalone ? WiFiTextField::standaloneSsid : WiFiTextField::clientSsid,
                         ssid);
    }
    const int32_t security = standalone ? settings.standaloneSecurity() : settings.clientSecurity();
    if (security != 0) {
        settings.SetText(
            standalone ? WiFiTextField::standalonePassword : WiFiTextField::clientPassword,
            passwordEdit_->GetWindowText());
    }
}

// The edits are saved under the old mode before setMode, since ShowModeSettings(true) then
// overwrites them with the new mode's texts.
void CWiFiSettingsDlg::OnMode(int32_t mode) {
    UpdateData(true);
    const int32_t leaving = settings.mode();
    if (leaving != mode && (leaving == WiFiMode::Standalone || leaving == WiFiMode::Client)) {
        KeepEditsOfMode(leaving);
    }
    settings.setMode(mode);
    ShowModeSettings(true);
}

void CWiFiSettingsDlg::OnSecurity(int32_t security) {
    UpdateData(true);
    if (settings.mode() == WiFiMode::Standalone) {
        settings.setStandaloneSecurity(security);
    } else {
        settings.setClientSecurity(security);
    }
    ShowModeSettings(false);
}

void CWiFiSettingsDlg::OnIpMode(int32_t ipMode) {
    UpdateData(true);
    settings.setClientIpMode(ipMode);
    ShowModeSettings(false);
}

// Replaces settings in memory with the defaults built from serialNumber and reloads every control
// from them.
void CWiFiSettingsDlg::OnResetDefaults() {
    UpdateData(true);
    ResetWiFiSettings(settings, serialNumber);
    ShowModeSettings(true);
}

void CWiFiSettingsDlg::OnShowPassword() {
    UpdateData(true);
    const bool show = GetDlgItem(IDC_SHOW_PASSWORD)->GetCheck() == BST_CHECKED;
    // A mask character of 0 shows plain text; the one remembered at start hides it again.
    passwordEdit_->SetPasswordChar(show ? 0 : passwordChar);
    UpdateData(false);
}

void CWiFiSettingsDlg::SaveError(const char16_t* text) {
    // Fixed English texts, whatever the interface language.
    Backend().MessageBox(this, text, MB_OK);
}

void CWiFiSettingsDlg::OnSave() {
    // The checks run in order and the first failure keeps the dialog open; fields set before a
    // failure change only the record in memory.
    UpdateData(true);
    const std::u16string ssid = ssidEdit_->GetWindowText();
    if (ssid.empty()) {
        SaveError(u"Error: Network name is empty");
        return;
    }
    WiFiTextField passwordTarget;
    if (settings.mode() == WiFiMode::Standalone) {
        settings.SetText(WiFiTextField::standaloneSsid, ssid);
        settings.setStandaloneSecurity(SecurityFromChoice());
        passwordTarget = WiFiTextField::standalonePassword;
    } else {
        settings.SetText(WiFiTextField::clientSsid, ssid);
        // The IP mode tested is the one stored by OnIpMode; with Automatic the address is stored
        // as 0.
        if (settings.clientIpMode() == WiFiIpMode::Manual) {
            if (ParseIpAddress() != 0) {
                SaveError(u"Invalid IP address");
                return;
            }
        } else {
            settings.setClientIpAddress(0);
        }
        settings.setClientSecurity(SecurityFromChoice());
        settings.setClientIpMode(ipModeChoice);
        passwordTarget = WiFiTextField::clientPassword;
    }
    // Any choice but Open, -1 included, needs a non-empty password; with Open the stored password
    // is left as it was.
    if (securityChoice != 0) {
        const std::u16string password = passwordEdit_->GetWindowText();
        if (password.empty()) {
            SaveError(u"Error: password is empty");
            return;
        }
        settings.SetText(passwordTarget, password);
    }
    if (!SaveWiFiSettings(settings)) {
        SaveError(u"Error saving settings");
        return;
    }
    CDialog::OnOK();
}

}  // namespace kivra
