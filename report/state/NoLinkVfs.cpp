#include "report/state/NoLinkVfs.h"

#ifdef _WIN32

#include <sqlite3.h>
#include <windows.h>

#include <string>

namespace {

constexpr char kName[] = "vistalyne-no-link";
sqlite3_vfs* base = nullptr;  // Windows' own file layer, which this one hands every call to

std::wstring Wide(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    if (!wide.empty()) wide.pop_back();  // the terminating NUL
    return wide;
}

// The entry at path itself, never what a link there points to.
HANDLE OpenEntry(const std::wstring& path) {
    return CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsReparsePoint(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION facts;
    return !GetFileInformationByHandle(entry, &facts) ||
           (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether opened is the file at path itself: a link swapped in between is another file.
bool IsEntryAt(const std::wstring& path, HANDLE opened) {
    HANDLE entry = OpenEntry(path);
    if (entry == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION own, got;
    const bool same =
        GetFileInformationByHandle(entry, &own) && GetFileInformationByHandle(opened, &got) &&
        (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        own.dwVolumeSerialNumber == got.dwVolumeSerialNumber &&
        own.nFileIndexHigh == got.nFileIndexHigh && own.nFileIndexLow == got.nFileIndexLow;
    CloseHandle(entry);
    return same;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    if (name == nullptr) return base->xOpen(base, name, file, flags, outFlags);  // a temporary
    const std::wstring path = Wide(name);
    // A link there is refused before it could be followed, even to make the file it names.
    HANDLE entry = OpenEntry(path);
    if (entry != INVALID_HANDLE_VALUE) {
        const bool link = IsReparsePoint(entry);
        CloseHandle(entry);
        if (link) return SQLITE_CANTOPEN;
    }
    const int opened = base->xOpen(base, name, file, flags, outFlags);
    if (opened != SQLITE_OK) return opened;
    HANDLE handle = nullptr;
    if (file->pMethods->xFileControl(file, SQLITE_FCNTL_WIN32_GET_HANDLE, &handle) != SQLITE_OK ||
        !IsEntryAt(path, handle)) {
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return SQLITE_OK;
}

}  // namespace

const char* NoLinkVfsName() {
    // Registered once, on the run's one thread that opens the state, before it opens it.
    static const bool registered = [] {
        base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) return false;
        static sqlite3_vfs layer = *base;  // Windows' own calls, with its own data
        layer.zName = kName;
        layer.pNext = nullptr;
        layer.xOpen = Open;
        return sqlite3_vfs_register(&layer, 0) == SQLITE_OK;
    }();
    return registered ? kName : "no such file layer";
}

#else

const char* NoLinkVfsName() {
    return nullptr;
}

#endif
