/*
 * Converts between UTF-8, UTF-16 and one-byte text by decoding each sequence to a code point and
 * encoding it again, with U+FFFD in place of anything malformed. FormatText walks its format one
 * unit at a time and hands each matched placeholder to AppendArg, which appends text unchanged and
 * numbers through AppendDecimal.
 */
#include "platform/Text.h"

namespace kivra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give D83D, and its low
        // ten bits 0x200 give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Example: U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // The UTF-16 result never has more units than the UTF-8 input has bytes, so this reserve is
    // enough.
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        // C0 and C1 could only start overlong two-byte forms, and F5 and above could only encode
        // values past U+10FFFF; `min` catches overlong forms after E0 and F0.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);  // continuation byte or C0, C1, F5..FF
            ++i;
            continue;
        }
        // Take as many continuation bytes as there are; a short sequence is one U+FFFD and the
        // byte that broke it starts afresh.
        size_t j = i + 1;
        int taken = 0;
        // Example: E2 82 41 takes 82, stops at 41 and yields one U+FFFD; `i` then resumes at 41,
        // which becomes 'A'.
        while (taken < extra && j < n && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
            ++j;
            ++taken;
        }
        // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (taken < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
        } else {
            AppendUtf16(out, cp);
        }
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToLatin1(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    }
    return out;
}

std::u16string Latin1ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        out.push_back(static_cast<unsigned char>(b));
    }
    return out;
}

std::u16string Ascii(std::string_view ascii) {
    return Latin1ToUtf16(ascii);
}

namespace {

void AppendDecimal(std::u16string& out, uint64_t magnitude, bool negative) {
    // The largest uint64_t has 20 digits, so 24 slots always suffice.
    char16_t digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        out.push_back(u'-');
    }
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

void AppendArg(std::u16string& out, const FormatArg& arg) {
    const auto& v = arg.value();
    if (const auto* text = std::get_if<std::u16string_view>(&v)) {
        out.append(*text);
    } else if (const auto* s = std::get_if<int64_t>(&v)) {
        const bool negative = *s < 0;
        // The subtraction is done unsigned so that INT64_MIN works: its magnitude
        // 9223372036854775808 does not fit in int64_t.
        const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(*s) : *s;
        AppendDecimal(out, magnitude, negative);
    } else {
        AppendDecimal(out, std::get<uint64_t>(v), false);
    }
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        // A '%' as the last character is copied unchanged.
        if (c != u'%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        const std::u16string_view rest = format.substr(i + 1);
        size_t length = 0;  // length of the conversion after '%'
        // "%%" prints one '%' and uses no argument.
        if (rest[0] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        if (rest[0] == u's' || rest[0] == u'd') {
            length = 1;
        } else if (rest.size() >= 2 && rest[0] == u'l' && (rest[1] == u'u' || rest[1] == u'd')) {
            length = 2;
        }
        // Example: FormatText(u"%d of %d", {3}) gives "3 of %d", because the second '%' is copied
        // and its 'd' follows as an ordinary character.
        if (length == 0 || next == args.end()) {
            out.push_back(c);
            continue;
        }
        AppendArg(out, *next++);
        // Skips the conversion letters; the loop's own ++i skips the '%'.
        i += length;
    }
    return out;
}

}  // namespace kivra
