// Text from outside (the server's paths, a file's name) shown on a terminal: its control
// characters are written escaped, so none of them can move the cursor, clear the screen or ring
// the bell. What goes to the card and the wire keeps its bytes; only the terminal's copy changes.
#pragma once

#include <string>
#include <string_view>

namespace kivra::console {

// Appends `c` to `out`: as it is, or, for a C0 control, DEL or a C1 control, escaped as "\xHH"
// (C1 as "\u00HH").
void AppendForTerminal(char16_t c, std::u16string& out);

// The text with every control character escaped; line feeds too unless `keepLineFeeds`.
std::u16string ForTerminal(std::u16string_view text, bool keepLineFeeds);

}  // namespace kivra::console
