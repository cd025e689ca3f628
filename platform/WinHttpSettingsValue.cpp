/*
 * Checks the value's fixed 16-byte little-endian header (marker, zero word, flags, length) and
 * then widens each proxy byte into one UTF-16 unit.
 */
#include "platform/WinHttpSettingsValue.h"

namespace kivra {

namespace {

uint32_t ReadLittleEndian32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

}  // namespace

bool ReadWinHttpSettingsProxy(std::span<const uint8_t> value, bool wow64, std::u16string& proxy) {
    constexpr size_t kHeaderSize = 16;
    constexpr size_t kMinimumSize = 20;
    constexpr uint32_t kProxySet = 2;
    constexpr uint32_t kMaxLength = 1024;

    if (value.size() < kMinimumSize) {
        return false;
    }
    const uint32_t marker = wow64 ? 40 : 24;
    if (ReadLittleEndian32(value, 0) != marker || ReadLittleEndian32(value, 4) != 0 ||
        (ReadLittleEndian32(value, 8) & kProxySet) == 0) {
        return false;
    }
    const uint32_t length = ReadLittleEndian32(value, 12);
    // The subtraction cannot wrap because the size is at least 20; with 30 bytes, the length can
    // be at most 14.
    if (length >= kMaxLength || length > value.size() - kHeaderSize) {
        return false;
    }
    std::u16string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Each byte keeps its value, so 0xE9 becomes U+00E9.
        text.push_back(char16_t(value[kHeaderSize + i]));
    }
    proxy = std::move(text);
    return true;
}

}  // namespace kivra
