/*
 * Runs the dialog's life cycle and routes user input. Realise builds one CWnd per template control
 * and tells the backend; Create then runs OnInitDialog, whose default fills the controls from the
 * fields; DoModal hands over to the backend's RunModal unless EndDialog already closed the dialog.
 * Click, PressEnter and PressEscape end in OnCommand, which searches the command map newest first
 * before falling back to OnOK or OnCancel; Dispatch searches the message map the same way.
 */
#include "ui/CDialog.h"

#include "job/MessageBoxKinds.h"
#include "res/ControlIds.h"
#include "ui/DataExchange.h"
#include "ui/DialogBackend.h"

namespace kivra {

// A template's closing buttons are the commands OnOK and OnCancel answer to.
static_assert(IDC_OK == IDOK && IDC_CANCEL == IDCANCEL);

CDialog::CDialog(int templateId, DialogBackend& backend, CDialog* parent)
    : templateId_(templateId), backend_(backend), parent_(parent) {}

CDialog::~CDialog() {
    // Only a realised dialog was announced to the backend, so only such a dialog is unrealised.
    if (realised_) {
        backend_.Unrealise(*this);
    }
}

bool CDialog::Realise() {
    // A repeated call keeps the existing controls, open_ and result_, although Create still runs
    // OnInitDialog again.
    if (realised_) {
        return true;
    }
    template_ = FindDialogTemplate(templateId_);
    if (!template_) {
        return false;
    }
    title_ = template_->title;
    for (const ControlTemplate& c : template_->controls) {
        controls_.push_back(std::make_unique<CWnd>(*this, c));
    }
    realised_ = true;
    // Set before the backend and OnInitDialog see the dialog, so an EndDialog during
    // initialisation is what DoModal observes.
    open_ = true;
    result_ = 0;
    backend_.Realise(*this);
    return true;
}

bool CDialog::Create() {
    if (!Realise()) {
        return false;
    }
    OnInitDialog();
    return true;
}

int CDialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    // For example, an OnInitDialog that calls EndDialog(IDCANCEL) makes DoModal return IDCANCEL
    // without entering the loop.
    if (!open_) {  // ended during its initialisation
        return result_;
    }
    return backend_.RunModal(*this);
}

void CDialog::EndDialog(int result) {
    // The result is stored before EndModal, so the loop that returns can read it.
    result_ = result;
    open_ = false;
    backend_.EndModal(*this);
}

CWnd* CDialog::GetDlgItem(int id) const {
    // Searches in template order; with duplicate ids the first control wins, and nullptr means no
    // such id.
    for (const auto& c : controls_) {
        if (c->GetDlgCtrlID() == id) {
            return c.get();
        }
    }
    return nullptr;
}

void CDialog::SetWindowText(std::u16string_view title) {
    title_.assign(title);
}

bool CDialog::SetControlText(int controlId, std::u16string_view text) {
    CWnd* control = GetDlgItem(controlId);
    if (!control) {
        return false;
    }
    control->SetWindowText(text);
    return true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    // A DDV in the derived DoDataExchange marks failure through dx.Fail.
    return !dx.Failed();
}

void CDialog::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    backend_.Post(*this, message, wParam, lParam);
}

intptr_t CDialog::Dispatch(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // A derived class maps after its base, and its entries win, as in the platform's maps.
    for (auto e = messages_.rbegin(); e != messages_.rend(); ++e) {
        if (e->message == message) {
            return e->handler(wParam, lParam);
        }
    }
    return 0;
}

bool CDialog::Click(int controlId) {
    CWnd* control = GetDlgItem(controlId);
    // A closed dialog ignores clicks, just as a hidden or disabled control does.
    if (!control || !control->IsWindowEnabled() || !control->IsWindowVisible() || !open_) {
        return false;
    }
    if (control->Kind() == ControlKind::CheckBox) {
        control->SetCheck(control->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (control->Kind() == ControlKind::RadioButton) {
        // The group runs from the nearest button at or before this one that starts a group.
        int first = controlId;
        // Example: R1 (Group), R2, R3 (Group), R4; clicking R4 sets first to R1, then to R3, and
        // stops at R4, so the group is R3 and R4. With no group-starting radio before it, first
        // stays the clicked id.
        for (const auto& c : controls_) {
            if (c->Kind() == ControlKind::RadioButton && c->HasStyle(ControlStyle::Group)) {
                first = c->GetDlgCtrlID();
            }
            if (c.get() == control) {
                break;
            }
        }
        for (int id : RadioGroup(first)) {
            // Every id in the group came from controls_, so GetDlgItem finds a control.
            GetDlgItem(id)->SetCheck(id == controlId ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    // Sent after the check state changes, so a command handler sees the new state.
    OnCommand(controlId);
    return true;
}

bool CDialog::PressEnter() {
    for (const auto& c : controls_) {
        // Only the first default push button in template order counts, and Click may refuse it
        // when it is disabled or hidden.
        if (c->Kind() == ControlKind::DefPushButton) {
            return Click(c->GetDlgCtrlID());
        }
    }
    // With no default push button, Enter sends IDOK directly.
    OnCommand(IDOK);
    return true;
}

bool CDialog::PressEscape() {
    if (!open_) {
        return false;
    }
    OnCommand(IDCANCEL);
    return true;
}

void CDialog::OnCommand(int id) {
    // Newest entry first, so mapping an id again overrides the earlier entry; only one handler
    // runs.
    for (auto e = commands_.rbegin(); e != commands_.rend(); ++e) {
        if (e->id == id) {
            e->handler();
            return;
        }
    }
    // Reached only when no map entry matched the id.
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::ControlChanged(CWnd& control) {
    backend_.ControlChanged(*this, control);
}

std::vector<int> CDialog::RadioGroup(int firstId) const {
    std::vector<int> ids;
    bool inGroup = false;
    for (const auto& c : controls_) {
        if (!inGroup) {
            // The group's first control must itself be a radio button; otherwise the result is
            // empty.
            if (c->GetDlgCtrlID() == firstId && c->Kind() == ControlKind::RadioButton) {
                inGroup = true;
                ids.push_back(firstId);
            }
            continue;
        }
        // A non-radio control, or a radio button that starts a new group, closes the group.
        if (c->Kind() != ControlKind::RadioButton || c->HasStyle(ControlStyle::Group)) {
            break;
        }
        ids.push_back(c->GetDlgCtrlID());
    }
    return ids;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnOK() {
    // A failed validation leaves the dialog open with its result unchanged.
    if (!UpdateData(true)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::MapCommand(int controlId, std::function<void()> handler) {
    commands_.push_back({controlId, std::move(handler)});
}

void CDialog::MapMessage(unsigned message, std::function<intptr_t(uintptr_t, intptr_t)> handler) {
    messages_.push_back({message, std::move(handler)});
}

}  // namespace kivra
