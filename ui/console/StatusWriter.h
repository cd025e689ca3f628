// Writes the status box to standard output as it grows: an appended text only its new part, a
// replaced text whole, each CR LF as LF, any other control character escaped (TerminalText.h).
#pragma once

#include <string>
#include <string_view>

namespace kivra::console {

class StatusWriter {
  public:
    // The bytes to write for the box's new text `text` (UTF-16), given what was written before.
    std::string Update(std::u16string_view text);
    // The same when the box's text is known to be what was written plus `part`.
    std::string Append(std::u16string_view part);

  private:
    // `out` holds what must come first (a CR held back from the old text).
    std::string Convert(std::u16string_view part, std::u16string out);

    std::u16string shown_;
    bool heldCr_ = false;  // a CR at the end of the last part, written once we know what follows
};

}  // namespace kivra::console
