// Decodes the bytes of a Windows code page (1252, 932 and the other ANSI code pages an RTF
// document may name) to UTF-16, through iconv on Linux and Windows' own tables on Windows.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

class CodePageDecoder {
  public:
    explicit CodePageDecoder(unsigned codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Every byte that does not form a character of the code page (an unassigned byte, a lead
    // byte without its trail byte) becomes U+FFFD. An unknown code page decodes as Windows-1252.
    std::u16string Decode(std::string_view bytes);

  private:
    void* handle_;  // iconv_t ((iconv_t)-1 when even Windows-1252 is missing); on Windows the
                    // code page itself
};

}  // namespace kivra
