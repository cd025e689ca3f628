// MD5 of a file's contents, read in blocks so memory does not grow with the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace kivra::server {

using Md5Digest = std::array<uint8_t, 16>;

// False when the file cannot be opened or read, or OpenSSL fails.
bool ComputeFileMd5(const std::filesystem::path& path, Md5Digest* digest);

}  // namespace kivra::server
