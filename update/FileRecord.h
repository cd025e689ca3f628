// One entry of the server's file list and of ver.dat: 284 bytes.
//
// On the wire (the 'L' reply) the size is most significant byte first; in memory it is a plain
// number, and ver.dat stores it least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivra {

struct FileRecord {
    char path[248];  // NUL-terminated UTF-8, backslashes between folders
    uint32_t size;
    uint8_t revision[15];
    uint8_t localDigest;  // nonzero: judge the card's copy against the previous ver.dat
    uint8_t md5[16];
};
static_assert(sizeof(FileRecord) == 284, "a FileRecord is 284 bytes on the wire and on the card");

inline constexpr size_t kFileRecordSize = 284;

// A record from the 284 bytes of the server's list.
FileRecord FileRecordFromWire(const char* bytes);
// The 284 bytes of ver.dat for a record, and back.
void FileRecordToVerDat(const FileRecord& record, char* out);
FileRecord FileRecordFromVerDat(const char* bytes);

// The path up to its NUL (all 248 bytes when there is none).
std::string_view RecordPath(const FileRecord& record);
// The part of a list path after its last backslash (the whole path when it has none).
std::string_view ListBaseName(std::string_view path);

}  // namespace kivra
