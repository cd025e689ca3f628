// The WiFi settings file and the MAC address file as the editor loads them from the card. Half
// the inputs get a correct checksum, so the record's fields are read too.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "wifi/WiFiSettings.h"

using namespace kivra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchCard();
    // The later write to "wifi/mac.txt" needs this directory; if it cannot be made, every input
    // would fail the same way, so the run stops here.
    if (mkdir("wifi", 0700) != 0) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Only inputs that hold a whole record plus four more bytes, and whose last byte is odd, get
    // the record's checksum written over those four bytes, least significant byte first: a sum of
    // 0x11223344 becomes 44 33 22 11. The rest keep whatever checksum bytes they came with.
    if (bytes.size() >= WiFiSettingsRecord::kSize + 4 && (bytes.back() & 1)) {
        WiFiSettingsRecord record;
        std::copy(bytes.begin(), bytes.begin() + WiFiSettingsRecord::kSize, record.bytes().begin());
        const uint32_t sum = WiFiChecksum(record);
        for (int i = 0; i < 4; ++i) {
            bytes[WiFiSettingsRecord::kSize + i] = static_cast<char>(sum >> (8 * i));
        }
    }
    WiFiSettingsRecord record;
    // The stream reads the possibly patched copy, not the raw input.
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    const int result = ReadWiFiSettings(stream, record);
    if (result == 0) {
        TrimLineBreaks(record);
        // Each text field must survive a round trip: setting a copy's field to the text it just
        // read must give back exactly that text.
        for (WiFiTextField field :
             {WiFiTextField::standaloneSsid, WiFiTextField::standalonePassword,
              WiFiTextField::clientSsid, WiFiTextField::clientPassword}) {
            const std::u16string text = record.Text(field);
            WiFiSettingsRecord copy = record;
            copy.SetText(field, text);
            if (copy.Text(field) != text) {
                __builtin_trap();
            }
        }
    }
    // The same bytes, patched or not, then serve as the MAC address file.
    fuzz::PutFile("wifi/mac.txt", bytes);
    const auto mac = ReadMacAddressText();
    // Any MAC text that is read must be 19 characters or fewer.
    if (mac && mac->size() > 19) {
        __builtin_trap();
    }
    return 0;
}
