/*
 * Feeds the file through OpenSSL's MD5 in 64 KiB blocks, so memory stays flat however large the
 * file is; an open, read or OpenSSL failure returns false.
 */
#include "server/FileDigest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

namespace kivra::server {

bool ComputeFileMd5(const std::filesystem::path& path, Md5Digest* digest) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return false;
    }
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 &&
            EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) {
            return false;
        }
    }
    // The final short read sets failbit as well, so only bad() marks a real read error; gcount has
    // already counted the partial block.
    if (in.bad()) {
        return false;
    }
    unsigned int size = 0;
    return EVP_DigestFinal_ex(context.get(), digest->data(), &size) == 1 && size == 16;
}

}  // namespace kivra::server
