#include "server/UploadStore.h"

#include "server/InputChecks.h"
#include "server/RandomToken.h"

#include <fstream>
#include <system_error>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

bool IsInside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

UploadStore::UploadStore(fs::path uploadsRoot) : root_(std::move(uploadsRoot)) {}

std::optional<std::string> UploadStore::Store(std::string_view serial, int64_t sessionId,
                                              std::string_view dir, std::string_view name,
                                              std::string_view contents, std::string* error) {
    if (!IsSafeSerial(serial) || (!dir.empty() && !IsSafeRelativeDir(dir)) ||
        !IsPlainFileName(name) || sessionId <= 0) {
        *error = "unsafe upload name";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path sessionRoot = root_ / fs::path(std::string(serial)) / std::to_string(sessionId);
    fs::path folder = sessionRoot;
    if (!dir.empty()) {
        folder /= fs::path(std::string(dir));
    }
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create the upload folder: " + ec.message();
        return std::nullopt;
    }
    // Names are checked above; this also catches a symbolic link planted inside the tree.
    const fs::path canonicalRoot = fs::weakly_canonical(sessionRoot, ec);
    const fs::path canonicalFolder = ec ? fs::path() : fs::weakly_canonical(folder, ec);
    if (ec || (canonicalFolder != canonicalRoot && !IsInside(canonicalFolder, canonicalRoot))) {
        *error = "upload folder outside the session's folder";
        return std::nullopt;
    }

    const auto suffix = MakeRandomToken();
    if (!suffix) {
        *error = "no random numbers";
        return std::nullopt;
    }
    const fs::path temporary = canonicalFolder / (".upload-" + suffix->substr(0, 16));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            *error = "cannot write the upload";
            return std::nullopt;
        }
    }
    const std::string base(name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path target =
            canonicalFolder / (attempt == 0 ? base : base + "." + std::to_string(attempt));
        if (!IsInside(target, canonicalRoot)) {
            break;
        }
        // A hard link never replaces an existing file, so two uploads of one name cannot
        // overwrite each other.
        fs::create_hard_link(temporary, target, ec);
        if (!ec) {
            fs::remove(temporary, ec);
            return target.lexically_relative(fs::weakly_canonical(root_, ec)).generic_string();
        }
        if (ec != std::errc::file_exists) {
            break;
        }
    }
    fs::remove(temporary, ec);
    *error = "cannot store the upload";
    return std::nullopt;
}

}  // namespace kivra::server
