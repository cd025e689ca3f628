/*
 * The default Prepare: "e" makes the dialog complete the replacement and auto-start, "b"
 * auto-starts in batch mode, and both may apply.
 */
#include "app/FrontEnd.h"

#include "app/CustomCommandLineInfo.h"
#include "app/KivraDlg.h"

namespace kivra {

void FrontEnd::Prepare(CKivraDlg& dialog, const CCustomCommandLineInfo& commandLine) {
    if (commandLine.eFlag) {
        dialog.SetRelaunch(true);
        dialog.SetAutoStart(true);
    }
    if (commandLine.bFlag) {
        dialog.SetAutoStart(true);
        dialog.SetBatch(true);
    }
}

}  // namespace kivra
