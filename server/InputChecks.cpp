/*
 * Checks untrusted bytes using plain ASCII ranges only, with no locale or library character
 * classes, so a byte above 0x7F never counts as a letter or digit. IsValidUtf8 decodes each
 * multi-byte sequence to its value and tests that value. IsPlainFileName runs its own byte checks
 * before IsValidUtf8. IsSafeRelativeDir splits on '/' and passes each part to IsPlainFileName.
 * IsSafeSerial and IsValidHostHeader scan their own fixed character sets.
 */
#include "server/InputChecks.h"

#include <cstdint>

namespace kivra::server {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t value;
        uint32_t minimum;
        // The lead byte fixes the sequence length and the lowest value that length may carry.
        // Continuation bytes 0x80–0xBF and the bytes 0xF8–0xFF match no branch, so they are
        // refused as lead bytes.
        if ((b0 & 0xE0) == 0xC0) {
            length = 2;
            value = b0 & 0x1F;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3;
            value = b0 & 0x0F;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4;
            value = b0 & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto b = static_cast<uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (b & 0x3F);
        }
        // For example, C0 80 decodes to 0, below the two-byte minimum 0x80, so it is an overlong
        // form. ED A0 80 decodes to 0xD800, a surrogate. F4 90 80 80 decodes to 0x110000, above
        // the top.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") {
        return false;
    }
    // Control bytes and DEL are refused here. Bytes above 0x7F pass on to the UTF-8 check below.
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    return IsValidUtf8(name);
}

bool IsSafeRelativeDir(std::string_view dir) {
    if (dir.empty() || dir.size() > 1024) {
        return false;
    }
    size_t start = 0;
    while (true) {
        // Every part must be a plain name, including an empty one before a leading '/', between
        // two slashes or after a trailing slash. So "/a", "a//b", "a/" and "a/../b" all fail on an
        // empty or ".." part.
        const size_t slash = dir.find('/', start);
        const std::string_view part = dir.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!IsPlainFileName(part)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool IsSafeSerial(std::string_view serial) {
    // A leading '.' is refused, which rules out ".", ".." and hidden names. Dots elsewhere are
    // allowed.
    if (serial.empty() || serial.size() > 64 || serial.front() == '.') {
        return false;
    }
    for (char c : serial) {
        if (!IsAlnum(c) && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

bool IsValidHostHeader(std::string_view host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    size_t end;
    // In the bracketed form, end first points at ']' and then moves one past it. So "[::1]:8080"
    // leaves end at 5, where the ':' before the port must stand. "[]" fails because end is 1.
    if (host.front() == '[') {
        end = host.find(']');
        if (end == std::string_view::npos || end == 1) {
            return false;
        }
        for (size_t i = 1; i < end; ++i) {
            if (!IsHexDigit(host[i]) && host[i] != ':' && host[i] != '.') {
                return false;
            }
        }
        ++end;
    } else {
        // In the unbracketed form, the name runs up to the first byte that is not a letter, digit,
        // '-' or '.'. That byte must be the ':' of a port, or the host is refused.
        end = 0;
        while (end < host.size() && (IsAlnum(host[end]) || host[end] == '-' || host[end] == '.')) {
            ++end;
        }
        if (end == 0) {
            return false;
        }
    }
    if (end == host.size()) {
        return true;
    }
    if (host[end] != ':') {
        return false;
    }
    const std::string_view port = host.substr(end + 1);
    // The port must be 1 to 5 digits, so a trailing ':' with nothing after it fails.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    for (char c : port) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace kivra::server
