// The tool's WiFi settings file, wifi/wifisettings.dat, and its MAC address file, wifi/mac.txt,
// on the card. The settings file is a 280-byte record followed by its 4-byte checksum, all
// integers little-endian:
//
//   0 mode | 4 standaloneSsid[64] | 68 standalonePassword[64] | 132 standaloneSecurity
//   136 clientSsid[64] | 200 clientPassword[64] | 264 clientSecurity | 268 clientIpMode
//   272 clientIpAddress | 276 reserved | 280 checksum
//
// Text fields hold one byte per character (U+0001..U+00FF as the byte of that value), ended by
// a zero byte unless the value fills all 64 bytes. Both paths are relative to the current
// directory, the card's root; the wifi folder is never created.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// The values of the record's signed fields. A loaded file may hold others, so the fields stay
// plain integers and these name the values the editor knows (WiFiMode::Client, ...).
namespace WiFiMode {
enum : int32_t { Standalone = 0, Client = 1 };
}
namespace WiFiSecurity {
// 3 is also found in files and shown as WPA2; the editor writes only 0 to 2.
enum : int32_t { Open = 0, WPA = 1, WPA2 = 2 };
}  // namespace WiFiSecurity
namespace WiFiIpMode {
enum : int32_t { Automatic = 0, Manual = 1 };
}

// Which of the four 64-byte text fields; the value is its offset in the record.
enum class WiFiTextField : size_t {
    standaloneSsid = 4,
    standalonePassword = 68,
    clientSsid = 136,
    clientPassword = 200,
};

// The 280 record bytes exactly as they lie in the file, with typed access to each field.
// Nothing is interpreted on loading, so bytes behind text terminators and `reserved` survive a
// load and a save unchanged.
class WiFiSettingsRecord {
  public:
    static constexpr size_t kSize = 280;
    static constexpr size_t kTextFieldSize = 64;

    std::array<uint8_t, kSize>& bytes() { return bytes_; }
    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

    // Signed values: a loaded file may hold any number here.
    int32_t mode() const { return GetInt(0); }
    void setMode(int32_t value) { SetInt(0, value); }
    int32_t standaloneSecurity() const { return GetInt(132); }
    void setStandaloneSecurity(int32_t value) { SetInt(132, value); }
    int32_t clientSecurity() const { return GetInt(264); }
    void setClientSecurity(int32_t value) { SetInt(264, value); }
    int32_t clientIpMode() const { return GetInt(268); }
    void setClientIpMode(int32_t value) { SetInt(268, value); }
    // a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d.
    uint32_t clientIpAddress() const { return GetUint(272); }
    void setClientIpAddress(uint32_t value) { SetUint(272, value); }
    uint32_t reserved() const { return GetUint(276); }

    // The value's bytes: up to the first zero byte, at most 64.
    std::string TextBytes(WiFiTextField field) const;
    // Writes the bytes (cut to 64) and, when shorter than 64, one zero byte after them; what lay
    // behind the old value beyond that stays.
    void SetTextBytes(WiFiTextField field, std::string_view value);
    // The same through the one-byte-per-character mapping.
    std::u16string Text(WiFiTextField field) const;
    void SetText(WiFiTextField field, std::u16string_view value);

  private:
    uint32_t GetUint(size_t offset) const;
    void SetUint(size_t offset, uint32_t value);
    int32_t GetInt(size_t offset) const { return static_cast<int32_t>(GetUint(offset)); }
    void SetInt(size_t offset, int32_t value) { SetUint(offset, static_cast<uint32_t>(value)); }

    std::array<uint8_t, kSize> bytes_{};
};

// Text as text-field bytes: U+0001..U+00FF become the byte of that value; any other character
// (a surrogate pair counts as one) becomes '?'; U+0000 ends the text.
std::string WiFiTextBytes(std::u16string_view text);

// The serial number as the defaults use it: text-field bytes, at most 20.
std::string WiFiSerialBytes(std::u16string_view serial);

// The djb2 hash (h = h * 33 + byte, from 5381, modulo 2^32) of the 280 record bytes.
uint32_t WiFiChecksum(const WiFiSettingsRecord& record);

// Reads record and checksum from `stream` and closes it (every time one is given). 0: valid;
// -1: no stream; -2: fewer than 280 bytes; -3: the checksum is incomplete; -4: the checksum
// differs. The record is changed only when the result is 0. Bytes after the 284th are ignored.
int ReadWiFiSettings(FILE* stream, WiFiSettingsRecord& record);

// The defaults: every byte zero, and standaloneSsid "VRK-X-" followed by the serial's bytes
// (at most 20, up to a zero byte).
void ResetWiFiSettings(WiFiSettingsRecord& record, std::string_view serialBytes);

// Cuts each text field at its first CR, then at its first LF.
void TrimLineBreaks(WiFiSettingsRecord& record);

// The editor's load: the card's file when it is valid, else the defaults; then TrimLineBreaks.
// Never fails and leaves the file as it is.
void LoadWiFiSettings(WiFiSettingsRecord& record, std::string_view serialBytes);

// Replaces wifi/wifisettings.dat whole with the record and its checksum. False when the file
// cannot be written (no wifi folder, a full card); the old file then stays as it was.
bool SaveWiFiSettings(const WiFiSettingsRecord& record);

// The first line of wifi/mac.txt, at most 19 characters and without its line end, for display;
// nothing when the file is missing or empty.
std::optional<std::u16string> ReadMacAddressText();

}  // namespace kivra
