// A rich-text box's streamed-in RTF document shown in a text view: the reader's styled runs
// become text tags (bold, italic, underline, size), each paragraph a line of the buffer.
#pragma once

#include <gtkmm/textbuffer.h>

#include <string_view>

namespace kivra::gtk {

void FillFromRtf(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::string_view rtf);

}  // namespace kivra::gtk
