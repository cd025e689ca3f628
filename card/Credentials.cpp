#include "card/Credentials.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "card/AtomicFileWriter.h"
#include "platform/Text.h"

namespace kivra {

namespace {

// A line is read in pieces of at most this many bytes; the rest of a longer line is the next
// piece. Writing keeps every line within it, so a written file always reads back.
constexpr size_t kLineBytes = 99;
constexpr size_t kSerialBytes = 9;
constexpr size_t kPasswordUnits = 19;

struct FileClose {
    void operator()(FILE* file) const { fclose(file); }
};

// Reads the file as a text-mode stream does on the card's home platform: a CR followed by LF
// reads as a single LF; any other CR stays.
class TextModeReader {
  public:
    explicit TextModeReader(FILE* file) : file_(file) {}

    // Up to `limit` bytes, ending after the first LF; nothing at the end of the file.
    std::optional<std::string> ReadLine(size_t limit) {
        std::string line;
        while (line.size() < limit) {
            const int c = Next();
            if (c == EOF) {
                break;
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        if (line.empty()) {
            return std::nullopt;
        }
        // The line is used as C text: it ends at a zero byte.
        const size_t zero = line.find('\0');
        if (zero != std::string::npos) {
            line.resize(zero);
        }
        return line;
    }

  private:
    int Next() {
        int c = getc(file_);
        if (c == '\r') {
            const int following = getc(file_);
            if (following == '\n') {
                return '\n';
            }
            if (following != EOF) {
                ungetc(following, file_);
            }
        }
        return c;
    }

    FILE* file_;
};

// Removes one trailing CR or LF, twice: "\n", "\r\n" (a CR CR LF in the file) and "\n\n" go.
void DropLineEnd(std::string& value) {
    for (int i = 0; i < 2; ++i) {
        if (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
    }
}

bool StartsWith(const std::string& line, std::string_view key) {
    return line.compare(0, key.size(), key) == 0;
}

// The line "<key><value>\r\n" in UTF-8, the value cut at a character boundary so that the whole
// line stays within kLineBytes.
std::string CredentialsLine(std::string_view key, std::u16string_view value) {
    std::string text = Utf16ToUtf8(value);
    const size_t room = kLineBytes - key.size() - 2;
    if (text.size() > room) {
        size_t cut = room;
        // Back up to the start of a character: never leave part of one behind.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return std::string(key) + text + "\r\n";
}

}  // namespace

Credentials ReadCredentialsFile() {
    Credentials result;
    std::unique_ptr<FILE, FileClose> file(OpenFileStream(kCredentialsFileName, "rb"));
    if (!file) {
        return result;
    }
    TextModeReader reader(file.get());

    const std::optional<std::string> first = reader.ReadLine(kLineBytes);
    if (!first) {
        return result;
    }
    if (StartsWith(*first, "serial=")) {
        // Cut before the line end goes, so nine bytes followed by any line end stay nine bytes.
        std::string serial = first->substr(7, kSerialBytes);
        DropLineEnd(serial);
        result.serial = Utf8ToUtf16(serial);
    }

    // Examined whether or not the first line held the serial number.
    const std::optional<std::string> second = reader.ReadLine(kLineBytes);
    if (second && StartsWith(*second, "pass=")) {
        std::string password = second->substr(5);
        DropLineEnd(password);
        result.password = Utf8ToUtf16(password);
        if (result.password.size() > kPasswordUnits) {
            result.password.resize(kPasswordUnits);
            // Never keep half of a surrogate pair.
            if (result.password.back() >= 0xD800 && result.password.back() <= 0xDBFF) {
                result.password.pop_back();
            }
        }
    }
    return result;
}

bool WriteCredentialsFile(std::u16string_view serial, std::u16string_view password) {
    // The password is the tool's secret: a pass.ini made here is readable by its owner only.
    return WriteFileAtomically(
        kCredentialsFileName,
        CredentialsLine("serial=", serial) + CredentialsLine("pass=", password), 0600);
}

}  // namespace kivra
