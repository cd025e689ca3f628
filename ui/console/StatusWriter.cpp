#include "ui/console/StatusWriter.h"

#include <utility>

#include "platform/Text.h"
#include "ui/console/TerminalText.h"

namespace kivra::console {

std::string StatusWriter::Update(std::u16string_view text) {
    std::u16string_view part = text;
    std::u16string out;
    if (text.size() >= shown_.size() && text.substr(0, shown_.size()) == shown_) {
        part = text.substr(shown_.size());
    } else if (heldCr_) {
        AppendForTerminal(u'\r', out);  // the old text ended in a lone CR
        heldCr_ = false;
    }
    shown_.assign(text);
    return Convert(part, std::move(out));
}

std::string StatusWriter::Append(std::u16string_view part) {
    shown_.append(part);
    return Convert(part, {});
}

std::string StatusWriter::Convert(std::u16string_view part, std::u16string out) {
    if (part.empty()) {
        return Utf16ToUtf8(out);
    }
    // Our own lines end in CR LF, which becomes LF; every other control character is the
    // server's (a path in the list) and is shown escaped.
    for (char16_t c : part) {
        if (heldCr_) {
            heldCr_ = false;
            if (c == u'\n') {
                out.push_back(u'\n');
                continue;
            }
            AppendForTerminal(u'\r', out);
        }
        if (c == u'\r') {
            heldCr_ = true;
        } else if (c == u'\n') {
            out.push_back(c);
        } else {
            AppendForTerminal(c, out);
        }
    }
    return Utf16ToUtf8(out);
}

}  // namespace kivra::console
