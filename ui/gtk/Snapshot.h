// A window as GTK draws it, saved as a PNG file (for people to look at; no pixel comparison).
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace kivra::gtk {

// False when nothing could be drawn yet (a layout is pending) or the file cannot be written.
bool SaveWidgetPng(Gtk::Widget& widget, const std::string& path);

}  // namespace kivra::gtk
