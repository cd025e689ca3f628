#include "wifi/WiFiSettings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "card/AtomicFileWriter.h"
#include "platform/Text.h"

namespace kivra {

namespace {

constexpr const char* kSettingsPath = "wifi/wifisettings.dat";
constexpr const char* kMacPath = "wifi/mac.txt";
constexpr size_t kChecksumSize = 4;
constexpr size_t kSerialBytes = 20;
// A MAC line is read into a buffer of 20: at most 19 characters.
constexpr size_t kMacChars = 19;

constexpr WiFiTextField kTextFields[] = {
    WiFiTextField::standaloneSsid,
    WiFiTextField::standalonePassword,
    WiFiTextField::clientSsid,
    WiFiTextField::clientPassword,
};

struct FileClose {
    void operator()(FILE* file) const { fclose(file); }
};

uint32_t LoadLittleEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLittleEndian(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

size_t Offset(WiFiTextField field) {
    return static_cast<size_t>(field);
}

}  // namespace

uint32_t WiFiSettingsRecord::GetUint(size_t offset) const {
    return LoadLittleEndian(bytes_.data() + offset);
}

void WiFiSettingsRecord::SetUint(size_t offset, uint32_t value) {
    StoreLittleEndian(bytes_.data() + offset, value);
}

std::string WiFiSettingsRecord::TextBytes(WiFiTextField field) const {
    const char* begin = reinterpret_cast<const char*>(bytes_.data() + Offset(field));
    // Bounded by the field: a 64-byte value has no terminator.
    return std::string(begin, strnlen(begin, kTextFieldSize));
}

void WiFiSettingsRecord::SetTextBytes(WiFiTextField field, std::string_view value) {
    uint8_t* begin = bytes_.data() + Offset(field);
    const size_t length = std::min(value.size(), kTextFieldSize);
    if (length > 0) {  // an empty view may carry no data pointer at all
        std::memcpy(begin, value.data(), length);
    }
    if (length < kTextFieldSize) {
        begin[length] = 0;
    }
}

std::u16string WiFiSettingsRecord::Text(WiFiTextField field) const {
    return Latin1ToUtf16(TextBytes(field));
}

void WiFiSettingsRecord::SetText(WiFiTextField field, std::u16string_view value) {
    SetTextBytes(field, WiFiTextBytes(value));
}

std::string WiFiTextBytes(std::u16string_view text) {
    // One character, one byte: a surrogate pair is one character and so one '?'.
    std::u16string characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) {
            break;
        }
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            ++i;
        }
        characters.push_back(pair ? u'?' : c);
    }
    return Utf16ToLatin1(characters);
}

std::string WiFiSerialBytes(std::u16string_view serial) {
    std::string bytes = WiFiTextBytes(serial);
    if (bytes.size() > kSerialBytes) {
        bytes.resize(kSerialBytes);
    }
    return bytes;
}

uint32_t WiFiChecksum(const WiFiSettingsRecord& record) {
    uint32_t h = 5381;
    for (uint8_t b : record.bytes()) {
        h = h * 33 + b;  // unsigned arithmetic wraps modulo 2^32
    }
    return h;
}

int ReadWiFiSettings(FILE* stream, WiFiSettingsRecord& record) {
    if (stream == nullptr) {
        return -1;
    }
    std::unique_ptr<FILE, FileClose> file(stream);
    WiFiSettingsRecord read;
    if (fread(read.bytes().data(), WiFiSettingsRecord::kSize, 1, file.get()) != 1) {
        return -2;
    }
    uint8_t stored[kChecksumSize];
    if (fread(stored, kChecksumSize, 1, file.get()) != 1) {
        return -3;
    }
    file.reset();
    if (LoadLittleEndian(stored) != WiFiChecksum(read)) {
        return -4;
    }
    record = read;
    return 0;
}

void ResetWiFiSettings(WiFiSettingsRecord& record, std::string_view serialBytes) {
    record.bytes().fill(0);
    std::string_view serial = serialBytes.substr(0, kSerialBytes);
    serial = serial.substr(0, serial.find('\0'));
    record.SetTextBytes(WiFiTextField::standaloneSsid, "VRK-X-" + std::string(serial));
}

void TrimLineBreaks(WiFiSettingsRecord& record) {
    for (WiFiTextField field : kTextFields) {
        uint8_t* value = record.bytes().data() + Offset(field);
        for (uint8_t lineBreak : {uint8_t{'\r'}, uint8_t{'\n'}}) {
            // Searched within the value as it now stands: before its terminator, at most 64.
            for (size_t i = 0; i < WiFiSettingsRecord::kTextFieldSize && value[i] != 0; ++i) {
                if (value[i] == lineBreak) {
                    value[i] = 0;
                    break;
                }
            }
        }
    }
}

void LoadWiFiSettings(WiFiSettingsRecord& record, std::string_view serialBytes) {
    FILE* stream = fopen(kSettingsPath, "rb");
    // A missing, short, damaged or foreign file gives the defaults; the file stays as it is.
    if (stream == nullptr || ReadWiFiSettings(stream, record) != 0) {
        ResetWiFiSettings(record, serialBytes);
    }
    TrimLineBreaks(record);
}

bool SaveWiFiSettings(const WiFiSettingsRecord& record) {
    uint8_t checksum[kChecksumSize];
    StoreLittleEndian(checksum, WiFiChecksum(record));
    // Written beside the old file and renamed over it, so a failed save never leaves a short or
    // empty settings file. Opening fails when there is no wifi folder; it is not created.
    AtomicFileWriter writer;
    return writer.Open(kSettingsPath) &&
           writer.Write(record.bytes().data(), record.bytes().size()) &&
           writer.Write(checksum, sizeof checksum) && writer.Commit();
}

std::optional<std::u16string> ReadMacAddressText() {
    std::unique_ptr<FILE, FileClose> file(fopen(kMacPath, "rb"));
    if (!file) {
        return std::nullopt;
    }
    // Read as bytes; a CR of a CR LF line end goes with the LF below, so the result is what a
    // text-mode read of the line gives.
    char buffer[kMacChars + 1];
    if (fgets(buffer, sizeof buffer, file.get()) == nullptr) {
        return std::nullopt;
    }
    std::string line(buffer);
    // Shown in a one-line box: the line end is not part of the address.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return Latin1ToUtf16(line);
}

}  // namespace kivra
