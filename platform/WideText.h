// UTF-8 to and from the wide strings of the Windows API (wchar_t is UTF-16 there). Windows only.
#pragma once

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace kivra {

inline std::wstring WideFromUtf8(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string Utf8FromWide(std::wstring_view wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

inline std::u16string Utf16FromWide(std::wstring_view wide) {
    return std::u16string(wide.begin(), wide.end());
}

}  // namespace kivra
