// The package's custom actions, which Windows Installer runs from this DLL (kept in the package,
// never installed): the scheduled report's definition written, and what the report wrote
// removed with the product. Each runs deferred, as the system, so its folders come in
// CustomActionData, fields separated by "|".

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "installer/TaskDefinition.h"

namespace {

constexpr DWORD kDeleteTries = 10;  // a collector reading the file holds it for a moment
constexpr DWORD kDeletePauseMs = 100;
constexpr wchar_t kDataFolderName[] = L"Vistalyne";

class ScopedMsiRecord {
public:
    explicit ScopedMsiRecord(MSIHANDLE record) : record(record) {}
    ~ScopedMsiRecord() {
        if (record != 0) MsiCloseHandle(record);
    }
    ScopedMsiRecord(const ScopedMsiRecord&) = delete;
    ScopedMsiRecord& operator=(const ScopedMsiRecord&) = delete;
    MSIHANDLE Get() const { return record; }

private:
    MSIHANDLE record;  // 0 when it could not be made
};

class ScopedFile {
public:
    explicit ScopedFile(HANDLE handle) : handle(handle) {}
    ~ScopedFile() {
        if (IsOpen()) CloseHandle(handle);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }

private:
    HANDLE handle;  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null
};

class ScopedFind {
public:
    explicit ScopedFind(HANDLE handle) : handle(handle) {}
    ~ScopedFind() {
        if (IsOpen()) FindClose(handle);
    }
    ScopedFind(const ScopedFind&) = delete;
    ScopedFind& operator=(const ScopedFind&) = delete;
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }

private:
    HANDLE handle;
};

// One line in the installation's log (msiexec /l*v), where an operator looks.
void LogLine(MSIHANDLE install, const std::wstring& text) {
    ScopedMsiRecord record(MsiCreateRecord(0));
    if (record.Get() == 0) return;
    (void)MsiRecordSetStringW(record.Get(), 0, (L"VistalyneInstallerActions: " + text).c_str());
    (void)MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.Get());
}

std::vector<std::wstring> ActionData(MSIHANDLE install) {
    DWORD length = 0;
    wchar_t none[1] = {};
    if (MsiGetPropertyW(install, L"CustomActionData", none, &length) != ERROR_MORE_DATA) {
        return ActionDataFields(L"");  // empty, or not to be read
    }
    std::wstring data(length + 1, L'\0');  // the length it reports leaves out the closing zero
    length = static_cast<DWORD>(data.size());
    if (MsiGetPropertyW(install, L"CustomActionData", &data[0], &length) != ERROR_SUCCESS) {
        return ActionDataFields(L"");
    }
    data.resize(length);
    return ActionDataFields(data);
}

std::wstring ErrorText(DWORD error) {
    return L"error " + std::to_wstring(error);
}

bool WriteWhole(const std::wstring& path, const std::string& bytes, DWORD& error) {
    ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file.IsOpen() ||
        !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        error = GetLastError();
        return false;
    }
    return true;
}

// A file that is not there is as good as deleted.
bool DeleteIfThere(const std::wstring& path, DWORD& error) {
    for (DWORD tries = 1;; ++tries) {
        if (DeleteFileW(path.c_str())) return true;
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (tries == kDeleteTries) return false;
        Sleep(kDeletePauseMs);
    }
}

// Deletes the files of folder whose names match pattern (wildcards as FindFirstFileW takes
// them); a folder or a link to one is left alone. Says each it could not delete.
void DeleteFilesMatching(MSIHANDLE install, const std::wstring& folder,
                         const std::wstring& pattern) {
    WIN32_FIND_DATAW found;
    ScopedFind find(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
    if (!find.IsOpen()) return;  // nothing matches, or no such folder
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::wstring path = folder + L"\\" + found.cFileName;
        DWORD error = 0;
        if (!DeleteIfThere(path, error))
            LogLine(install, path + L": not deleted: " + ErrorText(error));
    } while (FindNextFileW(find.Get(), &found));
}

std::wstring NameOf(const std::wstring& path) {
    return path.substr(path.rfind(L'\\') + 1);
}

UINT WriteDefinition(MSIHANDLE install) {
    const std::vector<std::wstring> fields = ActionData(install);
    if (fields.size() != 4) {
        LogLine(install, L"WriteTaskDefinition: wants the definition's path and three folders");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring definition =
        FillTaskDefinition(TaskDefinitionTemplate(), {fields[1], fields[2], fields[3]});
    if (definition.empty()) {
        LogLine(install, L"WriteTaskDefinition: a folder of the definition is empty");
        return ERROR_INSTALL_FAILURE;
    }
    DWORD error = 0;
    if (!WriteWhole(fields[0], DefinitionFileBytes(definition), error)) {
        LogLine(install, fields[0] + L": cannot be written: " + ErrorText(error));
        return ERROR_INSTALL_FAILURE;
    }
    LogLine(install, L"wrote " + fields[0]);
    return ERROR_SUCCESS;
}

UINT RemoveFiles(MSIHANDLE install) {
    const std::vector<std::wstring> fields = ActionData(install);
    if (fields.size() != 3) {
        LogLine(install, L"RemoveTaskFiles: wants the definition, the metrics' folder and name");
        return ERROR_INSTALL_FAILURE;
    }
    DWORD error = 0;
    if (!fields[0].empty() && !DeleteIfThere(fields[0], error)) {
        LogLine(install, fields[0] + L": not deleted: " + ErrorText(error));
    }
    const std::wstring folder = WithoutClosingBackslashes(fields[1]);
    if (!folder.empty() && !fields[2].empty()) {  // no folder: the metrics stay
        // The metrics, and what runs killed while writing them left beside them.
        DeleteFilesMatching(install, folder, fields[2]);
        DeleteFilesMatching(install, folder, fields[2] + L".tmp-*");
    }
    return ERROR_SUCCESS;  // what is left is said in the log, and keeps no product installed
}

UINT RemoveData(MSIHANDLE install) {
    const std::vector<std::wstring> fields = ActionData(install);  // never without a first
    const std::wstring folder = WithoutClosingBackslashes(fields[0]);
    // Only ever the report's own folder, whatever a property came to hold.
    if (fields.size() != 1 || NameOf(folder) != kDataFolderName) {
        LogLine(install, L"RemoveReportData: not the report's data folder: " + folder);
        return ERROR_INSTALL_FAILURE;
    }
    // The report writes files there and nothing else: a folder, or a link to one, is left.
    DeleteFilesMatching(install, folder, L"*");
    return ERROR_SUCCESS;
}

}  // namespace

// Windows Installer calls these by name: exported undecorated (--kill-at), noexcept, as nothing
// may unwind into it.
extern "C" __declspec(dllexport) UINT __stdcall WriteTaskDefinition(MSIHANDLE install) noexcept {
    try {
        return WriteDefinition(install);
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveTaskFiles(MSIHANDLE install) noexcept {
    try {
        return RemoveFiles(install);
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveReportData(MSIHANDLE install) noexcept {
    try {
        return RemoveData(install);
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}
