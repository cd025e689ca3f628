// The least a dialog must offer to have its captions set from the catalogue: find a child
// control by id and set its text. The dialog framework's CDialog implements it.
#pragma once

#include <string_view>

namespace kivra {

class DialogTextTarget {
  public:
    virtual ~DialogTextTarget() = default;
    // Sets the text of child control `controlId`; returns false when there is no such control.
    virtual bool SetControlText(int controlId, std::u16string_view text) = 0;
};

}  // namespace kivra
