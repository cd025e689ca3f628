#include "app/AgreeDialog.h"

#include "catalog/MessageCatalog.h"
#include "registration/PolicyDocuments.h"
#include "ui/WinTypes.h"

namespace kivra {

namespace {
constexpr int kMsgTitle = 71;
constexpr int kMsgAccept = 72;
constexpr int kMsgDeny = 73;
}  // namespace

CAgreeDialog::CAgreeDialog(DialogBackend& backend, CDialog* parent)
    : CDialog(IDD_AGREEMENT, backend, parent) {}

bool CAgreeDialog::OnInitDialog() {
    // The standard initialisation is not run: the dialog exchanges no data with its controls.
    CWnd* policy = GetDlgItem(IDC_POLICY);
    // The document in the user's interface language, asked afresh, from its first piece.
    PolicyStream document = PolicyStream::ForCurrentUser();
    EDITSTREAM stream;
    stream.dwCookie = document.Cookie();
    stream.pfnCallback = &PolicyStream::Callback;
    SetWindowText(MessageCatalog::GetText(kMsgTitle));
    policy->SetTargetDevice(0);  // lines wrap at the box's width
    policy->StreamIn(SF_RTF, stream);
    SetControlText(IDOK, MessageCatalog::GetText(kMsgAccept));
    SetControlText(IDCANCEL, MessageCatalog::GetText(kMsgDeny));
    GotoDlgCtrl(IDOK);
    return true;
}

}  // namespace kivra
