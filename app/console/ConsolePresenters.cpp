/*
 * Plays the agreement and registration dialogs on a terminal, as the window would. Each presenter
 * writes the dialog's title and prompts to standard error through ConsoleIo and reads lines. It
 * then answers the dialog by typing into its edit controls and clicking IDOK or IDCANCEL.
 * kFieldLabels is indexed by the same position as kRegistrationFields, so the two must keep the
 * same order.
 */
#include "app/console/ConsolePresenters.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "registration/RegistrationValues.h"
#include "registration/RtfReader.h"
#include "res/ControlIds.h"
#include "ui/CDialog.h"
#include "ui/console/ConsoleIo.h"

namespace kivra::console {

namespace {
// The label each value's prompt shows, in the order of the request.
constexpr int kFieldLabels[] = {
    msg::kNameCaption,       msg::kCompanyCaption, msg::kDistributorCaption,
    msg::kPostalCodeCaption, msg::kAddressCaption, msg::kAddressCaption,
    msg::kPhoneCaption,      msg::kFaxCaption,     msg::kEmailCaption};

// Two columns go to the indent each policy line gets. A width of 20 or less, 0 included, falls
// back to 78: 80 columns gives 78, and 10 columns also gives 78.
size_t PolicyWidth() {
    const size_t columns = TerminalColumns(stderr);
    if (columns > 20) {
        return columns - 2;
    }
    return 78;
}

// Spaces and tabs are trimmed at both ends and the text is lowercased before comparing, so "
// Yes\t" accepts. An all-blank answer ends up empty and denies.
bool Accepts(std::string answer) {
    answer.erase(0, answer.find_first_not_of(" \t"));
    // On an already empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so this
    // erase does nothing.
    answer.erase(answer.find_last_not_of(" \t") + 1);
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "a" || answer == "accept" || answer == "y" || answer == "yes";
}
}  // namespace

void PresentAgreement(ConsoleIo& io, CDialog& dialog) {
    std::string text = Utf16ToUtf8(dialog.GetWindowText()) + "\n";
    if (const CWnd* policy = dialog.GetDlgItem(agree_dlg::IDC_POLICY)) {
        for (const std::u16string& line :
             RtfPlainLines(ReadRtf(policy->StreamedDocument()), PolicyWidth())) {
            text += "  " + Utf16ToUtf8(line) + "\n";
        }
    }
    io.Err(text);
    const auto answer =
        io.ReadLine(Utf16ToUtf8(MessageCatalog::GetText(msg::kAcceptPolicyPrompt)));
    dialog.Click(answer && Accepts(*answer) ? IDOK : IDCANCEL);
}

void PresentRegistration(ConsoleIo& io, CDialog& dialog) {
    io.Err(Utf16ToUtf8(dialog.GetWindowText()) + "\n");
    // All nine values are read before any is typed in, so an end of input midway leaves the form
    // untouched and cancels it. When the dialog stays open after OK, the whole form is asked
    // again.
    while (dialog.IsOpen()) {
        std::u16string values[9];
        for (size_t i = 0; i < kRegistrationFields.size(); ++i) {
            std::string prompt = Utf16ToUtf8(MessageCatalog::GetText(kFieldLabels[i]));
            if (i == 5) {
                prompt += " (2)";  // the second address line shares the first one's label
            }
            const auto line = io.ReadLine(prompt + ": ");
            if (!line) {
                dialog.Click(IDCANCEL);
                return;
            }
            values[i] = CutToLimit(Utf8ToUtf16(*line), kRegistrationFields[i].limit);
        }
        for (size_t i = 0; i < kRegistrationFields.size(); ++i) {
            dialog.GetDlgItem(kRegistrationFields[i].editId)->TypeText(values[i]);
        }
        dialog.Click(IDOK);
    }
}

}  // namespace kivra::console
