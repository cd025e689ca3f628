// "Change user info": lets the tool's owner register, or change the registered contact details,
// at any time. The whole flow runs on the main dialog's thread inside one click.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

class JobWindow;

// What the flow needs of the main dialog.
class ChangeUserInfoHost {
  public:
    struct Values {
        std::u16string serial;
        std::u16string password;
        bool notify = false;  // "Receive update news" ticked
    };

    virtual ~ChangeUserInfoHost() = default;

    // Reads the controls into the dialog's values and returns them.
    virtual Values ReadDialogValues() = 0;

    // Appends `text` to the dialog's own status text and shows it in the status box.
    virtual void AppendStatusText(std::u16string_view text) = 0;

    // Message boxes, the agreement dialog and the registration form.
    virtual JobWindow& Window() = 0;
};

// Runs the flow: credentials check, privacy policy, one update check, then the registration
// form or the reason why not. Every outcome is shown to the owner. Returns true when the server
// accepted a registration (the owner was told to check the e-mail), false for every other end.
bool RunChangeUserInfo(ChangeUserInfoHost& host);

}  // namespace kivra
