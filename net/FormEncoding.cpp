/*
 * Escapes, one UTF-16 unit at a time, the four characters that carry meaning in a form body.
 */
#include "net/FormEncoding.h"

namespace kivra {

std::u16string EscapeFormValue(std::u16string_view value) {
    std::u16string out;
    // Each escape adds two units beyond this reserve: "a&b" becomes "a%26b", 5 units.
    out.reserve(value.size());
    for (char16_t c : value) {
        switch (c) {
            case u'%': out += u"%25"; break;
            case u'&': out += u"%26"; break;
            case u'+': out += u"%2B"; break;
            case u'=': out += u"%3D"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace kivra
