// The proxy held in WinHTTP's saved settings, the registry value "WinHttpSettings" of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings\Connections.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kivra {

// Reads the proxy string out of the value's bytes. Little-endian layout: a structure marker
// (24, or 40 as a 32-bit process on 64-bit Windows sees it), a zero word, flags (bit 1: a proxy
// is set), the string's length L (below 1024) and L bytes of one-byte characters. Returns true
// and sets `proxy` (bytes 128-255 become U+0080-U+00FF) when every check holds; otherwise false
// and `proxy` untouched.
bool ReadWinHttpSettingsProxy(std::span<const uint8_t> value, bool wow64, std::u16string& proxy);

}  // namespace kivra
