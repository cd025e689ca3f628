// The editor of the tool's WiFi settings file (template 130): one mode's settings at a time
// (Standalone or Client), security, the Client IP address, network name and password, and the
// MAC address read from the card. "Save" validates and writes the whole file; "Cancel" and the
// close box discard every change, a reset to defaults included.
#pragma once

#include <string>

#include "ui/CDialog.h"
#include "wifi/WiFiSettings.h"

namespace kivra {

class CWiFiSettingsDlg : public CDialog {
  public:
    explicit CWiFiSettingsDlg(DialogBackend& backend, CDialog* parent = nullptr);

    WiFiSettingsRecord settings;
    std::string serialNumber;  // text-field bytes, at most 20; used only for the defaults
    int modeChoice = 0;
    int securityChoice = 0;
    int ipModeChoice = 0;
    char16_t passwordChar = 0;

    // Handlers.
    void OnResetDefaults();
    void OnMode(int32_t mode);
    void OnSecurity(int32_t security);
    void OnIpMode(int32_t ipMode);
    void OnShowPassword();
    void OnSave();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

  private:
    void ShowModeSettings(bool setTexts);
    void ShowSecurity(int32_t value);
    void ShowIpMode(int32_t value);
    void ShowIpAddress(uint32_t value);
    int ParseIpAddress();
    int SecurityFromChoice() const;
    void KeepEditsOfMode(int32_t mode);
    void Enable(int id, bool enable);
    void SaveError(const char16_t* text);

    CWnd* ssidEdit_ = nullptr;
    CWnd* passwordEdit_ = nullptr;
    CWnd* ipEdit_ = nullptr;
};

}  // namespace kivra
