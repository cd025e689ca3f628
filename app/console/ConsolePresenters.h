// How the terminal plays the dialogs a task opens: the agreement dialog prints its title and the
// policy and reads the answer; the registration form reads its nine values.
#pragma once

namespace kivra {
class CDialog;
}

namespace kivra::console {

class ConsoleIo;

// Title and policy (plain text from the dialog's RTF, every line indented by two spaces) to
// standard error; one line read: a, accept, y or yes (any case) accepts, anything else or the
// end of input denies.
void PresentAgreement(ConsoleIo& io, CDialog& dialog);

// Nine lines in the order of the request, each cut silently to its field's limit, then OK; when
// the form stays open (a required field was empty, and it said so) nine lines again. The end of
// input cancels.
void PresentRegistration(ConsoleIo& io, CDialog& dialog);

}  // namespace kivra::console
