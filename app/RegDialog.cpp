/*
 * Binds the form's edits to values_ through the shared kRegistrationFields table and sets the
 * localised captions when it opens. OnOK reads and length-checks the edits, keeps the form open
 * while a required field is empty, then submits the values and stores the result in the caller's
 * slot before closing.
 */
#include "app/RegDialog.h"

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "registration/RegistrationSubmission.h"
#include "res/ControlIds.h"
#include "ui/DataExchange.h"
#include "ui/DialogBackend.h"

namespace kivra {

using namespace reg_dlg;

namespace {

constexpr ControlTextBinding kCaptions[] = {
    {IDC_OK, msg::kRegistrationOk},
    {IDC_CANCEL, msg::kRegistrationCancel},
    {IDC_NAME_CAPTION, msg::kNameCaption},
    {IDC_COMPANY_CAPTION, msg::kCompanyCaption},
    {IDC_ADDRESS_CAPTION, msg::kAddressCaption},
    {IDC_PHONE_CAPTION, msg::kPhoneCaption},
    {IDC_FAX_CAPTION, msg::kFaxCaption},
    {IDC_EMAIL_CAPTION, msg::kEmailCaption},
    {IDC_DISTRIBUTOR_CAPTION, msg::kDistributorCaption},
    {IDC_STATIC, msg::kPostalCodeCaption},  // the template's only unnamed label
    {0, 0},
};
}  // namespace

CRegDialog::CRegDialog(DialogBackend& backend, CDialog* parent)
    : CDialog(IDD_REGISTRATION, backend, parent) {}

void CRegDialog::DoDataExchange(CDataExchange& dx) {
    // Each entry pairs an edit id with a member pointer into values_ and its character limit, so
    // one loop serves both directions of the exchange.
    for (const RegistrationField& field : kRegistrationFields) {
        DDX_Text(dx, field.editId, values_.*field.value);
        DDV_MaxChars(dx, values_.*field.value, field.limit);
    }
}

bool CRegDialog::OnInitDialog() {
    CDialog::OnInitDialog();  // empty values into the edits, each edit gets its limit
    SetWindowText(MessageCatalog::GetText(msg::kRegistrationTitle));
    MessageCatalog::ApplyTexts(*this, kCaptions);
    GotoDlgCtrl(IDOK);
    return true;
}

void CRegDialog::OnOK() {
    // A failed exchange, such as an entry over its limit, leaves the form open.
    if (!UpdateData(true)) {
        return;
    }
    if (FirstEmptyRequiredField(values_) != nullptr) {
        // The form stays open with everything the user typed.
        Backend().MessageBox(this, MessageCatalog::GetText(msg::kFillAllFields), MB_OK);
        return;
    }
    // Without both pointers, OK closes the form without sending anything.
    if (client_ && result_) {
        *result_ = SubmitRegistration(*client_, values_, MessageCatalog::LanguageId());
    }
    CDialog::OnOK();
}

}  // namespace kivra
