// Text conversions and the catalogue's small formatter.
//
// Inside the utility text is UTF-16 (std::u16string) on every platform, so limits counted in
// UTF-16 code units behave alike everywhere. What leaves it, on the wire or on the card, is
// UTF-8, except the one-byte-per-character fields of the WiFi settings file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kivra {

// UTF-8 bytes to UTF-16. Invalid sequences (stray continuation bytes, overlong forms,
// surrogates, values above U+10FFFF, a sequence cut off by the end) become U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view utf16);

// The one-byte-per-character mapping of the WiFi settings file: U+0001..U+00FF are stored as the
// byte of the same value. Characters above U+00FF have no byte; they become '?'.
std::string Utf16ToLatin1(std::u16string_view text);
std::u16string Latin1ToUtf16(std::string_view bytes);

// A short ASCII literal as UTF-16 (for fixed texts and tests).
std::u16string Ascii(std::string_view ascii);

// One argument of FormatText: text for "%s", a signed number for "%d", an unsigned one for "%lu".
class FormatArg {
  public:
    FormatArg(std::u16string_view text) : value_(text) {}
    FormatArg(const std::u16string& text) : value_(std::u16string_view(text)) {}
    FormatArg(const char16_t* text) : value_(std::u16string_view(text)) {}
    FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(unsigned v) : value_(static_cast<uint64_t>(v)) {}
    FormatArg(unsigned long v) : value_(static_cast<uint64_t>(v)) {}
    FormatArg(unsigned long long v) : value_(static_cast<uint64_t>(v)) {}

    const std::variant<std::u16string_view, int64_t, uint64_t>& value() const { return value_; }

  private:
    std::variant<std::u16string_view, int64_t, uint64_t> value_;
};

// Fills the catalogue's printf-style texts: "%s", "%d", "%lu" and "%%". Arguments are taken in
// order; a number given for "%s" prints in decimal, text given for a number prints as it is.
// A placeholder without an argument, and any other '%' sequence, is copied unchanged, so a
// wrong call shows the mistake instead of reading stray memory.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace kivra
