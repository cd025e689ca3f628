#include "app/AgreeDialog.h"

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "registration/PolicyDocuments.h"
#include "res/ControlIds.h"

namespace kivra {

CAgreeDialog::CAgreeDialog(DialogBackend& backend, CDialog* parent)
    : CDialog(IDD_AGREEMENT, backend, parent) {}

bool CAgreeDialog::OnInitDialog() {
    // The standard initialisation is not run: the dialog exchanges no data with its controls.
    CWnd* policy = GetDlgItem(agree_dlg::IDC_POLICY);
    // The document in the user's interface language, asked afresh, from its first piece.
    PolicyStream document = PolicyStream::ForCurrentUser();
    EDITSTREAM stream;
    stream.dwCookie = document.Cookie();
    stream.pfnCallback = &PolicyStream::Callback;
    SetWindowText(MessageCatalog::GetText(msg::kPolicyTitle));
    policy->SetTargetDevice(0);  // lines wrap at the box's width
    policy->StreamIn(SF_RTF, stream);
    SetControlText(IDOK, MessageCatalog::GetText(msg::kAccept));
    SetControlText(IDCANCEL, MessageCatalog::GetText(msg::kDeny));
    GotoDlgCtrl(IDOK);
    return true;
}

}  // namespace kivra
