/*
 * Decodes code-page bytes to UTF-16 through iconv, converting into a 256-byte buffer that is
 * drained into the result after each call. Each byte iconv cannot convert is replaced by U+FFFD,
 * and decoding goes on after it.
 */
#include "registration/CodePageDecoder.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace kivra {

namespace {

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

iconv_t Open(unsigned codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t handle = iconv_open("UTF-16LE", name.c_str());
    // An unknown code page falls back to Windows-1252; when 1252 itself was asked for, there is no
    // second try.
    if (handle == kNoHandle && codePage != 1252) {
        handle = iconv_open("UTF-16LE", "CP1252");
    }
    return handle;
}

}  // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage) : handle_(Open(codePage)) {}

CodePageDecoder::~CodePageDecoder() {
    if (static_cast<iconv_t>(handle_) != kNoHandle) {
        iconv_close(static_cast<iconv_t>(handle_));
    }
}

std::u16string CodePageDecoder::Decode(std::string_view bytes) {
    std::u16string out;
    iconv_t handle = static_cast<iconv_t>(handle_);
    if (handle == kNoHandle) {
        // No converter at all: keep ASCII, mark the rest.
        for (unsigned char c : bytes) {
            out.push_back(c < 0x80 ? char16_t(c) : u'\uFFFD');
        }
        return out;
    }
    // Resets the shift state so a previous Decode call cannot affect this one.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        const int error = result == size_t(-1) ? errno : 0;
        // Each pair of output bytes is one little-endian UTF-16 unit, e.g. 0x41 0x00 becomes u'A'.
        for (char* p = buffer; p + 1 < outPtr; p += 2) {
            out.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
        }
        // EILSEQ is a byte with no character here. EINVAL is a lead byte cut off at the end of
        // input. The shift state is reset before the byte after it is converted.
        if (error == EILSEQ || error == EINVAL) {
            // Not a character here: mark it and go on after this byte.
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0 && error != E2BIG) {
            break;
        }
    }
    return out;
}

}  // namespace kivra
