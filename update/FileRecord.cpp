/*
 * Converts 284-byte file records between the server list's byte layout, the in-memory FileRecord
 * and the ver.dat layout. Both byte forms put path, revision, local-digest flag and MD5 at the
 * same offsets, so CopyFixedFields copies those and each reader then builds the 4-byte size in its
 * own byte order. The writer lays the same fields out again. RecordPath and ListBaseName return
 * views into a path without copying it.
 */
#include "update/FileRecord.h"

#include <cstring>

namespace kivra {

namespace {

// The path fills bytes 0–247 and the size 248–251. The revision fills 252–266 (15 bytes), the flag
// is byte 267, and the MD5 fills 268–283, ending at 284.
constexpr size_t kSizeOffset = 248;
constexpr size_t kRevisionOffset = 252;
constexpr size_t kLocalDigestOffset = 267;
constexpr size_t kMd5Offset = 268;

// Everything but the size, which each form orders its own way.
FileRecord CopyFixedFields(const char* bytes) {
    FileRecord record;
    std::memcpy(record.path, bytes, sizeof record.path);
    std::memcpy(record.revision, bytes + kRevisionOffset, sizeof record.revision);
    record.localDigest = static_cast<uint8_t>(bytes[kLocalDigestOffset]);
    std::memcpy(record.md5, bytes + kMd5Offset, sizeof record.md5);
    record.size = 0;
    return record;
}

// Going through uint8_t stops a byte above 0x7F from sign-extending: 0x80 becomes 128, not
// 0xFFFFFF80, which would spoil the shifted OR.
uint32_t Byte(const char* bytes, size_t index) {
    return static_cast<uint8_t>(bytes[index]);
}

}  // namespace

FileRecord FileRecordFromWire(const char* bytes) {
    FileRecord record = CopyFixedFields(bytes);
    const char* size = bytes + kSizeOffset;
    // Most significant byte first: bytes 00 00 01 02 give 258.
    record.size = Byte(size, 0) << 24 | Byte(size, 1) << 16 | Byte(size, 2) << 8 | Byte(size, 3);
    return record;
}

FileRecord FileRecordFromVerDat(const char* bytes) {
    FileRecord record = CopyFixedFields(bytes);
    const char* size = bytes + kSizeOffset;
    // Least significant byte first: bytes 02 01 00 00 give 258.
    record.size = Byte(size, 3) << 24 | Byte(size, 2) << 16 | Byte(size, 1) << 8 | Byte(size, 0);
    return record;
}

void FileRecordToVerDat(const FileRecord& record, char* out) {
    std::memcpy(out, record.path, sizeof record.path);
    for (int i = 0; i < 4; ++i) {
        // The i = 0 pass writes the lowest byte first, the order FileRecordFromVerDat reads back.
        out[kSizeOffset + i] = static_cast<char>((record.size >> (8 * i)) & 0xFF);
    }
    std::memcpy(out + kRevisionOffset, record.revision, sizeof record.revision);
    out[kLocalDigestOffset] = static_cast<char>(record.localDigest);
    std::memcpy(out + kMd5Offset, record.md5, sizeof record.md5);
}

std::string_view RecordPath(const FileRecord& record) {
    const void* nul = std::memchr(record.path, 0, sizeof record.path);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - record.path) : sizeof record.path;
    return std::string_view(record.path, length);
}

std::string_view ListBaseName(std::string_view path) {
    // Only a backslash separates folders here; a forward slash stays part of the name.
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kivra
