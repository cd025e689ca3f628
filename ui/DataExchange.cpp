/*
 * Each DDX function looks up its control and records it as the exchange's last control, so a
 * following DDV acts on it. It then copies between control and field in the direction the exchange
 * carries. DDV_MaxChars fails the exchange when reading and sets the input limit when writing.
 */
#include "ui/DataExchange.h"

#include "ui/CDialog.h"
#include "ui/CWnd.h"

namespace kivra {

void DDX_Text(CDataExchange& dx, int controlId, std::u16string& value) {
    CWnd* control = dx.Dialog().GetDlgItem(controlId);
    // Recorded even when null, so a DDV after a missing control has nothing to limit.
    dx.SetLastControl(control);
    if (!control) {
        return;
    }
    if (dx.SaveAndValidate()) {
        value = control->GetWindowText();
    } else if (control->GetWindowText() != value) {
        control->SetWindowText(value);
    }
}

void DDV_MaxChars(CDataExchange& dx, const std::u16string& value, size_t maxChars) {
    if (dx.SaveAndValidate()) {
        // Length is counted in UTF-16 units.
        if (value.size() > maxChars) {
            dx.Fail();
        }
    } else if (CWnd* control = dx.LastControl()) {
        control->LimitText(maxChars);
    }
}

void DDX_Check(CDataExchange& dx, int controlId, int32_t& value) {
    CWnd* control = dx.Dialog().GetDlgItem(controlId);
    dx.SetLastControl(control);
    if (!control) {
        return;
    }
    if (dx.SaveAndValidate()) {
        value = control->GetCheck();
    } else {
        control->SetCheck(value);
    }
}

void DDX_Radio(CDataExchange& dx, int firstId, int& value) {
    const std::vector<int> group = dx.Dialog().RadioGroup(firstId);
    dx.SetLastControl(dx.Dialog().GetDlgItem(firstId));
    if (dx.SaveAndValidate()) {
        // Stays -1 when no button is checked or the group is empty.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i) {
            if (dx.Dialog().GetDlgItem(group[i])->GetCheck() == BST_CHECKED) {
                value = static_cast<int>(i);
                break;
            }
        }
    } else {
        // A value outside the group unchecks every button.
        for (size_t i = 0; i < group.size(); ++i) {
            dx.Dialog().GetDlgItem(group[i])->SetCheck(
                static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

void DDX_Control(CDataExchange& dx, int controlId, CWnd*& control) {
    // Null when the dialog has no control with that id.
    control = dx.Dialog().GetDlgItem(controlId);
    dx.SetLastControl(control);
}

}  // namespace kivra
