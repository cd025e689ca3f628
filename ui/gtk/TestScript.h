// The window's test hook: when KIVRA_GTK_SCRIPT names a file, its commands play the user, one
// at a time from a 30 ms timer on the main loop, each waiting until it can run:
//
//   wait TEMPLATE        a dialog of that template is on screen (it is the one acted on)
//   click ID             clicks the control, as the mouse would (a button, check or radio)
//   type ID TEXT         replaces an edit's text, as typing would
//   expect ID TEXT       the control's text contains TEXT
//   close                the window manager's close of the dialog acted on
//   box                  a message box (or the save dialog) is on screen
//   answer ok|yes|no     answers the message box (or save dialog: ok saves) on screen
//   save PATH            types PATH into the save dialog on screen and presses Save
//   replace yes|no       answers the save dialog's question before it replaces a file
//   shot NAME            saves the message box, save dialog or dialog on screen as
//                        $KIVRA_GTK_SHOTS/NAME.png
//   sleep MS             waits
//
// A command that cannot run within 60 s ends the process with status 3 and says why.
#pragma once

namespace kivra::gtk {

class GtkBackend;

void StartTestScriptFromEnvironment(GtkBackend& backend);

}  // namespace kivra::gtk
