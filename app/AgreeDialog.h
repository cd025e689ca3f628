// The privacy-policy agreement dialog (template 131): the policy in the user's language in a
// rich-text box, "Accept" (IDOK) and "Deny" (IDCANCEL). A new object for every showing.
#pragma once

#include "app/TrickyButton.h"
#include "ui/CDialog.h"

namespace kivra {

class CAgreeDialog : public CDialog {
  public:
    explicit CAgreeDialog(DialogBackend& backend, CDialog* parent = nullptr);

  protected:
    bool OnInitDialog() override;

  private:
    CTrickyButton trickyButton_;  // bound to no control
};

}  // namespace kivra
