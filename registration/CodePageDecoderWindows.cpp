#include "registration/CodePageDecoder.h"

#include <windows.h>

#include <cstdint>

namespace kivra {

namespace {

// The code page when Windows knows it; Windows-1252 otherwise.
UINT Usable(unsigned codePage) {
    return IsValidCodePage(codePage) ? codePage : 1252;
}

}  // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage)
    : handle_(reinterpret_cast<void*>(static_cast<uintptr_t>(Usable(codePage)))) {}

CodePageDecoder::~CodePageDecoder() = default;

// One character at a time (a lead byte and its trail byte, or one byte), so that bytes that form
// no character become U+FFFD each and the rest still decodes, as with iconv on Linux.
std::u16string CodePageDecoder::Decode(std::string_view bytes) {
    const UINT codePage = static_cast<UINT>(reinterpret_cast<uintptr_t>(handle_));
    std::u16string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char first = static_cast<unsigned char>(bytes[i]);
        if (first < 0x80) {
            out.push_back(char16_t(first));
            ++i;
            continue;
        }
        const int width = IsDBCSLeadByteEx(codePage, first) && i + 1 < bytes.size() ? 2 : 1;
        wchar_t wide[2];
        const int length =
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data() + i, width, wide, 2);
        // Windows maps the bytes a code page leaves unassigned (0x81 in 1252) to the C1 control
        // of the same value; they are no text, as iconv says.
        const bool unassigned = length == 1 && width == 1 && wide[0] == first && first < 0xA0;
        if (length <= 0 || unassigned) {
            out.push_back(u'\uFFFD');
            ++i;  // go on after this byte
            continue;
        }
        out.append(wide, wide + length);
        i += static_cast<size_t>(width);
    }
    return out;
}

}  // namespace kivra
