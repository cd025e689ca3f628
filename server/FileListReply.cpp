/*
 * Serializes the file list into the 'L' reply: a four-byte head, then one record per file in list
 * order. Any check that fails returns false with `error` set and leaves `reply` untouched.
 */
#include "server/FileListReply.h"

#include <cstdint>

namespace kivra::server {

bool EncodeFileList(const std::vector<ListedFile>& files, std::string* reply, std::string* error) {
    if (files.size() > kMaxListEntries) {
        *error = "repository holds " + std::to_string(files.size()) +
                 " files; a list carries at most 65535";
        return false;
    }
    std::string out;
    out.reserve(4 + kFileRecordSize * files.size());
    out.push_back('L');
    out.push_back('\0');
    out.push_back(static_cast<char>(files.size() >> 8));
    out.push_back(static_cast<char>(files.size() & 0xFF));
    for (const ListedFile& file : files) {
        // At most 247 bytes leaves record[247] zero, so the path always keeps its terminating NUL.
        if (file.path.size() > 247) {
            *error = "path longer than 247 bytes: " + file.path;
            return false;
        }
        if (file.size > UINT32_MAX) {
            *error = "file of 4 GiB or more: " + file.path;
            return false;
        }
        std::string record(kFileRecordSize, '\0');
        for (size_t i = 0; i < file.path.size(); ++i) {
            record[i] = file.path[i] == '/' ? '\\' : file.path[i];
        }
        const auto size = static_cast<uint32_t>(file.size);
        // Most significant byte first; for example, 70000 (0x00011170) becomes 00 01 11 70.
        record[248] = static_cast<char>(size >> 24);
        record[249] = static_cast<char>(size >> 16);
        record[250] = static_cast<char>(size >> 8);
        record[251] = static_cast<char>(size);
        // A longer revision is cut to 15 bytes; a shorter one keeps its zero padding.
        const std::string revision = file.revision.substr(0, 15);
        record.replace(252, revision.size(), revision);
        record[267] = file.localDigest ? 1 : 0;
        for (size_t i = 0; i < 16; ++i) {
            record[268 + i] = static_cast<char>(file.md5[i]);
        }
        out += record;
    }
    *reply = std::move(out);
    return true;
}

}  // namespace kivra::server
