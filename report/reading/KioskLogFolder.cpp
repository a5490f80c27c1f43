#include "report/reading/KioskLogFolder.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <vector>

#include "support/ScopedRegistryKey.h"
#endif

namespace {

// The folder part of a path as the handler takes it: up to and including its last backslash.
std::wstring FolderWithBackslash(const std::wstring& path) {
    return path.substr(0, path.rfind(L'\\') + 1);
}

#ifdef _WIN32
constexpr wchar_t kKioskRegistryKey[] = L"Software\\Ferrowick\\Korvane";
constexpr wchar_t kMainExeValue[] = L"mainexe";

// The value's text, whatever its type; empty when the key or the value is not there.
std::wstring ReadMainExeValue() {
    ScopedRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKioskRegistryKey, 0, KEY_READ | KEY_WOW64_32KEY,
                      key.Receive()) != ERROR_SUCCESS) {
        return {};
    }
    DWORD byteSize = 0;
    if (RegQueryValueExW(key.Get(), kMainExeValue, nullptr, nullptr, nullptr, &byteSize) !=
        ERROR_SUCCESS) {
        return {};
    }
    // Data of any length, an odd one too, need not end in a zero: a whole character more than
    // the bytes fill stays zero.
    std::wstring value(byteSize / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.Get(), kMainExeValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&value[0]), &byteSize) != ERROR_SUCCESS) {
        return {};  // changed between the two reads: as the handler's next start would see it
    }
    return value;
}

// This program's path, however long.
std::wstring ProgramPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);  // cut short: it says so only by filling the buffer
    }
}
#endif

}  // namespace

std::wstring KioskLogFolderFrom(const std::wstring& mainExeValue, const std::wstring& programPath) {
    const std::wstring mainExe = mainExeValue.substr(0, mainExeValue.find(L'\0'));
    const bool namesFolder = mainExe.find(L'\\') != std::wstring::npos;
    return FolderWithBackslash(namesFolder ? mainExe : programPath) + L"logs";
}

bool FindKioskLogFolder(std::string& folder, std::string& why) {
#ifdef _WIN32
    const std::wstring program = ProgramPath();
    if (program.empty()) {
        why = "--kiosk-logs: this program's own path cannot be read (error " +
              std::to_string(GetLastError()) + ")";
        return false;
    }
    const std::wstring found = KioskLogFolderFrom(ReadMainExeValue(), program);
    try {
        // The very conversion that turns the report's arguments into paths, undone.
        folder = std::filesystem::path(found).string();
        return true;
    } catch (...) {
        why = "--kiosk-logs: the kiosk's log folder has a name this system's code page cannot hold";
        return false;
    }
#else
    (void)folder;
    why =
        "--kiosk-logs: the kiosk's log folder is found through the Windows registry; on this "
        "system name the folder instead";
    return false;
#endif
}
