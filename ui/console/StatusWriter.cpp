#include "ui/console/StatusWriter.h"

#include "platform/Text.h"

namespace kivra::console {

std::string StatusWriter::Update(std::u16string_view text) {
    std::u16string_view part = text;
    std::u16string out;
    if (text.size() >= shown_.size() && text.substr(0, shown_.size()) == shown_) {
        part = text.substr(shown_.size());
    } else if (heldCr_) {
        out.push_back(u'\r');  // the old text ended in a lone CR; it stays as it was
        heldCr_ = false;
    }
    if (part.empty()) {
        return {};
    }
    for (char16_t c : part) {
        if (heldCr_) {
            heldCr_ = false;
            if (c != u'\n') {
                out.push_back(u'\r');
            }
        }
        if (c == u'\r') {
            heldCr_ = true;
        } else {
            out.push_back(c);
        }
    }
    shown_.assign(text);
    return Utf16ToUtf8(out);
}

}  // namespace kivra::console
