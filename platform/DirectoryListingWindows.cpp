/*
 * Lists one folder through FindFirstFileExW and FindNextFileW, converting names between UTF-8 and
 * wide text, and skips "." and "..", reparse points and device entries.
 */
#include "platform/DirectoryListing.h"

#include <windows.h>

#include "platform/WideText.h"

namespace kivra {

bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) {
    WIN32_FIND_DATAW item;
    // FindExInfoBasic leaves out the short 8.3 name, which is not used here; the "\\*" pattern
    // matches every entry in the folder.
    const HANDLE find = FindFirstFileExW(WideFromUtf8(folder + "\\*").c_str(), FindExInfoBasic,
                                         &item, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        const std::wstring_view name = item.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        // Links and junctions are left out, as on Linux, so a walk never leaves the card.
        if (item.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
            continue;
        }
        // Any entry without the directory attribute is reported as a regular file.
        entries.push_back(
            {Utf8FromWide(name), (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &item));
    FindClose(find);
    return true;
}

}  // namespace kivra
