/*
 * Implements the kivra file-system calls on Win32: each widens its UTF-8 path with WideFromUtf8,
 * calls the wide API and reports failure as false or an empty string. Identity queries open the
 * object through OpenForAttributes, held by the closing Handle wrapper, and read
 * BY_HANDLE_FILE_INFORMATION or the final path from that handle. NewFile keeps a raw HANDLE as an
 * intptr_t, -1 meaning no file; Write, Sync and Close fail until Create has succeeded, and Close
 * flushes, which is why SyncFolderOf and SyncCurrentVolume do nothing.
 */
#include "platform/FileSystem.h"

#include <windows.h>

#include <vector>

#include <io.h>

#include "platform/WideText.h"

namespace kivra {

namespace {

// Owns one HANDLE and closes it when destroyed unless it is INVALID_HANDLE_VALUE, which
// CreateFileW returns on failure; copying is deleted so no handle is closed twice.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// Opens a file or folder itself, not what a link at its end points to, for reading attributes.
Handle OpenForAttributes(const std::string& path, bool followLink) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder;
    // FILE_FLAG_OPEN_REPARSE_POINT is added only when followLink is false. Only attribute reading
    // is requested and all sharing modes are granted, so files others hold open can still be
    // queried.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return Handle(CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
}

}  // namespace

// The reparse test comes before the folder test, so a linked folder reports Link; any failure to
// read attributes, not only a missing name, reports Missing.
PathKind GetPathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return PathKind::Link;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return PathKind::Folder;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? PathKind::Other : PathKind::File;
}

// Folders fail even though their attributes read.
bool GetFileSize(const std::string& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    // High 1 and low 5 give 4294967301.
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

namespace {

// Fills stamp with volume serial, file index, size and last-write FILETIME, each joined from two
// 32-bit halves; folders fail, so only files get stamps.
bool StampOf(HANDLE file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    stamp = {
        info.dwVolumeSerialNumber,
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime)};
    return true;
}

}  // namespace

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
    // Follows links, so the stamp describes the target.
    const Handle file = OpenForAttributes(path, true);
    return file.valid() && StampOf(file.get(), stamp);
}

bool GetOpenFileStamp(std::FILE* file, FileStamp& stamp) {
    // This HANDLE belongs to the stream, so it is not wrapped in Handle and stays open.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && StampOf(handle, stamp);
}

bool GetFolderIdentity(const std::string& path, FolderIdentity& identity) {
    // Links are not followed and reparse points are rejected below, so a link naming a folder
    // fails instead of giving its target's identity.
    const Handle folder = OpenForAttributes(path, false);
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// Spelled with '/' like every other path the utility compares, without the "\\?\" prefix.
std::string ResolvedPath(const std::string& path) {
    const Handle file = OpenForAttributes(path, true);
    if (!file.valid()) {
        return {};
    }
    // When too small, GetFinalPathNameByHandleW returns the needed size including the terminating
    // null, so the loop grows the buffer and asks again; a length below the buffer size is the
    // finished path.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                                       static_cast<DWORD>(buffer.size()), 0);
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            std::wstring wide(buffer.data(), length);
            // "\\?\UNC\host\share\a" ends as "//host/share/a"; "\\?\C:\a" ends as "C:/a".
            if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
                wide = L"\\\\" + wide.substr(8);
            } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
                wide = wide.substr(4);
            }
            std::string result = Utf8FromWide(wide);
            for (char& c : result) {
                if (c == '\\') {
                    c = '/';
                }
            }
            return result;
        }
        buffer.resize(length + 1);
    }
}

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(WideFromUtf8(path).c_str()) != 0;
}

bool RemoveFolder(const std::string& path) {
    return RemoveDirectoryW(WideFromUtf8(path).c_str()) != 0;
}

bool MakeFolder(const std::string& path) {
    if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) {
        return true;
    }
    // An existing folder counts as made; an existing file or link under the name still fails.
    return GetLastError() == ERROR_ALREADY_EXISTS && GetPathKind(path) == PathKind::Folder;
}

// MOVEFILE_WRITE_THROUGH makes both renames return only once the move is flushed, which
// SyncFolderOf relies on.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the call fail.
    return MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_WRITE_THROUGH) != 0;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
    return MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void SyncFolderOf(const std::string&) {
    // MOVEFILE_WRITE_THROUGH has already put the rename on the medium.
}

bool ChangeDirectory(const std::string& path) {
    return SetCurrentDirectoryW(WideFromUtf8(path).c_str()) != 0;
}

bool IsPlainFileName(std::string_view name) {
    // Names ending in '.' or ' ' fail, as do any containing ':'.
    if (name.empty() || name.find(':') != std::string_view::npos || name.back() == '.' ||
        name.back() == ' ') {
        return false;
    }
    // The device names, also with an extension ("nul.txt") and in any case.
    std::string base(name.substr(0, name.find('.')));
    // base is the part before the first '.', trailing spaces trimmed, so "aux .txt" checks as AUX.
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base == device) {
            return false;
        }
    }
    // COM1 and LPT0 fail; COM10, five characters, passes.
    const bool numbered = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
                          base[3] >= '0' && base[3] <= '9';
    return !numbered;
}

bool IsAbsolutePath(const std::string& path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // "C:/x" and "//host" pass; "C:x" and "/x" do not.
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        return true;  // a UNC path
    }
    return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

std::string CurrentDirectory() {
    // This size includes the terminating null, the second call's length does not; a length at or
    // above size means the directory grew in between, which gives empty.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    return length == 0 || length >= size ? std::string()
                                         : Utf8FromWide(std::wstring_view(buffer.data(), length));
}

void MakeRunnable(const std::string&) {
    // Windows decides by the name's extension, not by mode bits.
}

bool SyncCurrentVolume() {
    // Flushing a whole volume needs administrator rights; instead every NewFile is flushed when
    // it is closed, so everything the utility wrote is on the medium already.
    return true;
}

NewFile::~NewFile() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

void NewFile::TakeModeOf(const std::string&) {
    // Windows files have no modes to keep.
}

// The third argument is unused. exists ends true only when the name was taken; an already open
// NewFile fails with exists false.
bool NewFile::Create(const std::string& path, bool* exists, uint32_t) {
    if (exists) {
        *exists = false;
    }
    if (handle_ != -1) {
        return false;
    }
    // CREATE_NEW fails on any existing name, a link included.
    const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (exists) {
            const DWORD error = GetLastError();
            *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        }
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool NewFile::Write(const void* data, size_t size) {
    if (handle_ == -1) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a DWORD count, so at most 1 GiB goes per call; short writes resume at
        // done.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, chunk, &done, nullptr) ||
            done == 0) {
            return false;  // an error, or no progress at all: a full card
        }
        bytes += done;
        size -= done;
    }
    return true;
}

bool NewFile::Sync() {
    return handle_ != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0;
}

void NewFile::StartWriteBack(uint64_t, uint64_t) {
    // No such hint on Windows; Close flushes the file.
}

bool NewFile::Close() {
    if (handle_ == -1) {
        return false;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Cleared before flushing so the destructor never closes it again; true needs both flush and
    // close, and a second Close returns false.
    handle_ = -1;
    const bool flushed = FlushFileBuffers(file) != 0;
    return CloseHandle(file) != 0 && flushed;
}

bool NewFile::isOpen() const {
    return handle_ != -1;
}

}  // namespace kivra
