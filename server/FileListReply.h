// The 'L' reply of update.php: 'L', one unused byte, the entry count (16 bits, most significant
// byte first) and one 284-byte record per file: path[248] (NUL-terminated UTF-8 with
// backslashes), size (32 bits, most significant byte first), revision[15], localDigest, md5[16].
#pragma once

#include "server/Repository.h"

#include <string>
#include <vector>

namespace kivra::server {

constexpr size_t kFileRecordSize = 284;
constexpr size_t kMaxListEntries = 65535;

// False with `error` when the list cannot be expressed: more than 65535 files, a path of more
// than 247 bytes, a file of 4 GiB or more.
bool EncodeFileList(const std::vector<ListedFile>& files, std::string* reply, std::string* error);

}  // namespace kivra::server
