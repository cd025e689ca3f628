#include "app/RegDialog.h"

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "registration/RegistrationSubmission.h"
#include "ui/DataExchange.h"
#include "ui/DialogBackend.h"

namespace kivra {

namespace {

constexpr ControlTextBinding kCaptions[] = {
    {1, 12},    {2, 13},    {1033, 14}, {1034, 15}, {1035, 17}, {1036, 18},
    {1037, 19}, {1038, 20}, {1039, 21}, {-1, 16},   {0, 0},
};
}  // namespace

CRegDialog::CRegDialog(DialogBackend& backend, CDialog* parent)
    : CDialog(IDD_REGISTRATION, backend, parent) {}

void CRegDialog::DoDataExchange(CDataExchange& dx) {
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
    if (!UpdateData(true)) {
        return;
    }
    if (FirstEmptyRequiredField(values_) != nullptr) {
        // The form stays open with everything the user typed.
        Backend().MessageBox(this, MessageCatalog::GetText(msg::kFillAllFields), MB_OK);
        return;
    }
    if (client_ && result_) {
        *result_ = SubmitRegistration(*client_, values_, MessageCatalog::LanguageId());
    }
    CDialog::OnOK();
}

}  // namespace kivra
