/*
 * Escapes text byte by byte for log output. Both functions keep printable ASCII as it is and pass
 * every other byte to Escape, which writes \x followed by two lowercase hex digits.
 */
#include "server/LogText.h"

namespace kivra::server {

namespace {

void Escape(unsigned char b, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
}

}  // namespace

std::string LogSafe(std::string_view text, size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so input that already reads "\x41" cannot pass for an
        // escape; a newline becomes \x0a. The output can be up to four times `limit` bytes.
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            out.push_back(c);
        } else {
            Escape(b, out);
        }
    }
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

std::string LogLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            Escape(b, out);
        }
    }
    return out;
}

}  // namespace kivra::server
