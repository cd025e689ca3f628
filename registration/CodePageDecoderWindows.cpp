#include "registration/CodePageDecoder.h"

#include <windows.h>
#include <winsock2.h>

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

// Without MB_ERR_INVALID_CHARS Windows puts U+FFFD (or the code page's own default character)
// where bytes form no character.
std::u16string CodePageDecoder::Decode(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const UINT codePage = static_cast<UINT>(reinterpret_cast<uintptr_t>(handle_));
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        std::u16string out;
        for (unsigned char c : bytes) {
            out.push_back(c < 0x80 ? char16_t(c) : u'\uFFFD');
        }
        return out;
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
    return std::u16string(wide.begin(), wide.end());
}

}  // namespace kivra
