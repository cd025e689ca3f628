// The update check's reply and the file list it carries, as the job reads them: the first byte,
// the list's length check, every record and its path on the card, and the same bytes read as a
// ver.dat left on the card.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "card/CardFiles.h"
#include "fuzz/FuzzSupport.h"
#include "update/FileRecord.h"
#include "update/UpdateCheck.h"

using namespace kivra;

namespace {

// A relative path of names: none empty, none "..", no drive letter.
bool StaysOnTheCard(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        if (name.empty() || name == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchCard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    if (size >= 4 && reply[0] == 'L') {
        const size_t count = size_t(uint8_t(reply[2])) * 256 + uint8_t(reply[3]);
        if (size == 4 + kFileRecordSize * count) {
            std::vector<FileRecord> list;
            if (!ConvertFileList(reply, count, list) || list.size() != count) {
                __builtin_trap();
            }
            for (const FileRecord& record : list) {
                const std::string_view path = RecordPath(record);
                if (path.size() > sizeof record.path) {
                    __builtin_trap();
                }
                std::string fsPath;
                if (ResolveCardPath(path, fsPath) && !StaysOnTheCard(fsPath)) {
                    __builtin_trap();
                }
                (void)ListBaseName(path);
                // What goes into ver.dat reads back as the same record.
                char bytes[kFileRecordSize];
                FileRecordToVerDat(record, bytes);
                const FileRecord back = FileRecordFromVerDat(bytes);
                if (std::memcmp(&back, &record, sizeof record) != 0) {
                    __builtin_trap();
                }
            }
        }
    }
    // The same bytes as a ver.dat on the card.
    for (size_t offset = 0; offset + kFileRecordSize <= size; offset += kFileRecordSize) {
        const FileRecord record = FileRecordFromVerDat(reply.data() + offset);
        (void)RecordPath(record);
    }
    return 0;
}
