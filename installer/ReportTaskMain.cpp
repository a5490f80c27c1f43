// VistalyneReportTask: what the MSI's custom actions run, as the system, for the scheduled
// report: the task's definition written with this installation's folders, and what the report
// wrote removed with the product. A program of its own rather than a custom action DLL: a plain
// process, started and waited for, needs no custom action server (one that did not survive
// emulated 32-bit runs under Wine).
//   VistalyneReportTask write|DEFINITION|PROGRAM FOLDER|TEXTFILE FOLDER|DATA FOLDER
//   VistalyneReportTask remove|DEFINITION|TEXTFILE FOLDER|METRICS NAME   (no folder: keep them)
//   VistalyneReportTask remove-data|DATA FOLDER
//   VistalyneReportTask secure-data|DATA FOLDER   (its rights: see DataFolderRights.h)
// Exit code 0 when done (a removal always is: what it leaves keeps no product installed), 1
// when not, 2 for a command line it does not know. Windows Installer logs the code.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/ActionArguments.h"
#include "installer/DataFolderRights.h"
#include "support/ScopedFile.h"
#include "support/ScopedFind.h"
#include "installer/TaskDefinition.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNotUnderstood = 2;
constexpr DWORD kDeleteTries = 10;  // a collector reading the file holds it for a moment
constexpr DWORD kDeletePauseMs = 100;
constexpr wchar_t kDataFolderName[] = L"Vistalyne";

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.IsOpen() &&
           WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

// A file that is not there is as good as deleted.
bool DeleteIfThere(const std::wstring& path) {
    for (DWORD tries = 1;; ++tries) {
        if (DeleteFileW(path.c_str())) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (tries == kDeleteTries) return false;
        Sleep(kDeletePauseMs);
    }
}

// Deletes the files of folder whose names match pattern (wildcards as FindFirstFileW takes
// them); a folder, or a link to one, is left alone.
void DeleteFilesMatching(const std::wstring& folder, const std::wstring& pattern) {
    WIN32_FIND_DATAW found;
    ScopedFind find(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
    if (!find.IsOpen()) return;  // nothing matches, or no such folder
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        (void)DeleteIfThere(folder + L"\\" + found.cFileName);  // what stays, stays: see above
    } while (FindNextFileW(find.Get(), &found));
}

std::wstring NameOf(const std::wstring& path) {
    return path.substr(path.rfind(L'\\') + 1);
}

int WriteDefinition(const std::vector<std::wstring>& fields) {
    const std::wstring definition =
        FillTaskDefinition(TaskDefinitionTemplate(), {fields[2], fields[3], fields[4]});
    if (definition.empty()) return kFailed;  // a folder of it empty
    return WriteWhole(fields[1], DefinitionFileBytes(definition)) ? kDone : kFailed;
}

int RemoveTaskFiles(const std::vector<std::wstring>& fields) {
    if (!fields[1].empty()) (void)DeleteIfThere(fields[1]);
    const std::wstring folder = WithoutClosingBackslashes(fields[2]);
    if (!folder.empty() && !fields[3].empty()) {
        // The metrics, and what runs killed while writing them left beside them.
        DeleteFilesMatching(folder, fields[3]);
        DeleteFilesMatching(folder, fields[3] + L".tmp-*");
    }
    return kDone;
}

int RemoveData(const std::vector<std::wstring>& fields) {
    const std::wstring folder = WithoutClosingBackslashes(fields[1]);
    // Only ever the report's own folder, whatever a property came to hold.
    if (NameOf(folder) != kDataFolderName) return kFailed;
    // The report writes files there and nothing else: a folder, or a link to one, is left.
    DeleteFilesMatching(folder, L"*");
    return kDone;
}

int SecureData(const std::vector<std::wstring>& fields) {
    const std::wstring folder = WithoutClosingBackslashes(fields[1]);
    if (NameOf(folder) != kDataFolderName) return kFailed;
    std::wstring why;
    if (SecureDataFolder(folder, why)) return kDone;
    // Windows Installer logs the exit code alone; by hand, the reason shows too.
    std::fwprintf(stderr, L"%ls\n", why.c_str());
    return kFailed;
}

int Run(const std::vector<std::wstring>& fields) {
    const std::wstring& verb = fields[0];
    if (verb == L"write" && fields.size() == 5) return WriteDefinition(fields);
    if (verb == L"remove" && fields.size() == 4) return RemoveTaskFiles(fields);
    if (verb == L"remove-data" && fields.size() == 2) return RemoveData(fields);
    if (verb == L"secure-data" && fields.size() == 2) return SecureData(fields);
    return kNotUnderstood;
}

}  // namespace

// A windows program that opens no window, so that nothing flashes on a kiosk's screen while it
// runs; the command line is read whole, as it was written.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        return Run(ActionFields(ArgumentsText(GetCommandLineW())));
    } catch (...) {  // out of memory: nothing may unwind into the system's frames
        return kFailed;
    }
}
