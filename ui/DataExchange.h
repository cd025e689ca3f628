// Data exchange between a dialog's controls and its fields, in the shape of the platform's DDX
// helpers: UpdateData(false) writes the fields into the controls, UpdateData(true) reads them
// back and validates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivra {

class CDialog;
class CWnd;

class CDataExchange {
  public:
    CDataExchange(CDialog& dialog, bool saveAndValidate)
        : dialog_(dialog), saveAndValidate_(saveAndValidate) {}

    CDialog& Dialog() const { return dialog_; }
    bool SaveAndValidate() const { return saveAndValidate_; }
    bool Failed() const { return failed_; }
    void Fail() { failed_ = true; }
    // The control the last DDX call exchanged with; the DDV that follows applies to it.
    CWnd* LastControl() const { return last_; }
    void SetLastControl(CWnd* control) { last_ = control; }

  private:
    CDialog& dialog_;
    const bool saveAndValidate_;
    bool failed_ = false;
    CWnd* last_ = nullptr;
};

void DDX_Text(CDataExchange& dx, int controlId, std::u16string& value);
// Writing: gives the last control its input limit. Reading: fails when the value is longer.
void DDV_MaxChars(CDataExchange& dx, const std::u16string& value, size_t maxChars);
void DDX_Check(CDataExchange& dx, int controlId, int32_t& value);
// The index of the checked button of the group that starts at `firstId`; -1 when none.
void DDX_Radio(CDataExchange& dx, int firstId, int& value);
void DDX_Control(CDataExchange& dx, int controlId, CWnd*& control);

}  // namespace kivra
