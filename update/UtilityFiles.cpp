/*
 * Decides whether a resolved card path names a file the updater keeps for itself, so a list entry
 * cannot overwrite it. Temporary files match anywhere on the card. In the card root, the
 * credentials file, ver.dat, the UPDATE names and the running program's own file name also match,
 * ignoring ASCII case.
 */
#include "update/UtilityFiles.h"

#include <string>

#include "card/Credentials.h"
#include "card/TemporaryFiles.h"
#include "update/PackageDownload.h"

namespace kivra {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A–Z are folded; other bytes, including UTF-8 sequences, must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsUtilityFile(std::string_view fsPath, std::string_view programPath) {
    const size_t slash = fsPath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? fsPath : fsPath.substr(slash + 1);
    if (IsTemporaryFileName(std::string(name))) {
        return true;
    }
    // Any path with a slash lies in a subfolder, where the fixed names do not count: "sub/ver.dat"
    // is allowed.
    if (slash != std::string_view::npos) {
        return false;
    }
    const size_t programSlash = programPath.find_last_of("/\\");
    const std::string_view programName =
        programSlash == std::string_view::npos ? programPath : programPath.substr(programSlash + 1);
    for (std::string_view own :
         {std::string_view(kCredentialsFileName), std::string_view(kVersionFile),
          std::string_view("UPDATE"), std::string_view("new_UPDATE"),
          std::string_view("old_UPDATE"), std::string_view("UPDATE.exe"),
          std::string_view("new_UPDATE.exe"), std::string_view("old_UPDATE.exe")}) {
        if (SameName(name, own)) {
            return true;
        }
    }
    // Without the emptiness check, a path ending in "/" (an empty name) would match a program path
    // ending in a separator.
    return !programName.empty() && SameName(name, programName);
}

}  // namespace kivra
