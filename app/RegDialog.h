// The registration form (template 129): the owner's contact details, checked for the required
// fields and sent on the caller's HttpClient, whose cookies identify the owner. IDOK once the
// request has been sent (the outcome is in the caller's result slot), IDCANCEL when cancelled.
#pragma once

#include <cstdint>

#include "registration/RegistrationValues.h"
#include "ui/CDialog.h"

namespace kivra {

class HttpClient;

class CRegDialog : public CDialog {
  public:
    explicit CRegDialog(DialogBackend& backend, CDialog* parent = nullptr);

    // Both must be set for anything to be sent.
    void SetClient(HttpClient* client) { client_ = client; }
    void SetResultSlot(int32_t* result) { result_ = result; }

    const RegistrationValues& Values() const { return values_; }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;

  private:
    RegistrationValues values_;
    HttpClient* client_ = nullptr;
    int32_t* result_ = nullptr;
};

}  // namespace kivra
