#include "ui/console/TerminalText.h"

namespace kivra::console {

void AppendForTerminal(char16_t c, std::u16string& out) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    if (c < 0x20 || c == 0x7F) {
        out += u"\\x";
    } else if (c >= 0x80 && c <= 0x9F) {
        out += u"\\u00";
    } else {
        out.push_back(c);
        return;
    }
    out.push_back(kHex[(c >> 4) & 0xF]);
    out.push_back(kHex[c & 0xF]);
}

std::u16string ForTerminal(std::u16string_view text, bool keepLineFeeds) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (keepLineFeeds && c == u'\n') {
            out.push_back(c);
        } else {
            AppendForTerminal(c, out);
        }
    }
    return out;
}

}  // namespace kivra::console
