// Values we insert into a url-encoded body (serial number, password, folder names) are escaped
// only where a character would change the body's meaning: '%', '&', '+' and '=' become %25, %26,
// %2B and %3D. Every other character goes as it is, so ordinary values travel byte for byte and a
// standard form decoder reads back exactly what the user typed.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

std::u16string EscapeFormValue(std::u16string_view value);

}  // namespace kivra
