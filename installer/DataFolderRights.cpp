#include "installer/DataFolderRights.h"

#include <windows.h>
// Must follow windows.h.
#include <aclapi.h>
#include <sddl.h>

#include "support/ScopedFile.h"
#include "support/ScopedFind.h"

// Read, list and traverse (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE) for users: 0x1200a9.
const wchar_t kDataFolderRights[] =
    L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

namespace {

// A security descriptor SDDL was turned into, freed with LocalFree.
class ScopedDescriptor {
public:
    ScopedDescriptor() = default;
    ~ScopedDescriptor() {
        if (descriptor != nullptr) LocalFree(descriptor);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    PSECURITY_DESCRIPTOR* Receive() { return &descriptor; }
    PSECURITY_DESCRIPTOR Get() const { return descriptor; }

private:
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};

std::wstring Error(const wchar_t* what, DWORD code) {
    return std::wstring(what) + L" (error " + std::to_wstring(code) + L")";
}

// The system holds these, disabled: with them it may take a folder another account owns and
// whose rights leave it out.
void EnablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return;
    }
    TOKEN_PRIVILEGES enabled = {};
    enabled.PrivilegeCount = 1;
    enabled.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &enabled.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &enabled, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

// Each entry of the folder: a link goes (the report writes none there), a file takes the
// folder's rights and owner. The folder's rights already keep anyone else from changing them.
bool SecureEntries(const std::wstring& folder, PSID owner, std::wstring& why) {
    ACL inherited;  // no rights of its own: only those the folder passes on
    if (!InitializeAcl(&inherited, sizeof(inherited), ACL_REVISION)) {
        why = Error(L"an empty access list cannot be made", GetLastError());
        return false;
    }
    WIN32_FIND_DATAW found;
    ScopedFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find.IsOpen()) {
        why = Error(L"its entries cannot be listed", GetLastError());
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // The link itself goes; what it points to is never touched.
            if (!(isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) {
                why = Error((L"the link " + name + L" cannot be removed").c_str(), GetLastError());
                return false;
            }
            continue;
        }
        if (isFolder) continue;  // the report makes none; what is in one is never read
        // The file itself, through its own handle: what it is then is what gets the rights.
        // Another name of a file elsewhere (a hard link) only loses its name here: that file
        // is never given these rights.
        bool otherName = false;
        {
            ScopedFile file(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
            BY_HANDLE_FILE_INFORMATION facts;
            if (!file.IsOpen() || !GetFileInformationByHandle(file.Get(), &facts)) {
                why = Error((name + L": cannot be opened").c_str(), GetLastError());
                return false;
            }
            otherName = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                        facts.nNumberOfLinks > 1;
            const DWORD set =
                otherName ? ERROR_SUCCESS
                          : SetSecurityInfo(file.Get(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                UNPROTECTED_DACL_SECURITY_INFORMATION,
                                            owner, nullptr, &inherited, nullptr);
            if (set != ERROR_SUCCESS) {
                why = Error((name + L": its rights cannot be set").c_str(), set);
                return false;
            }
        }
        if (otherName && !DeleteFileW(path.c_str())) {
            why = Error((L"the link " + name + L" cannot be removed").c_str(), GetLastError());
            return false;
        }
    } while (FindNextFileW(find.Get(), &found));
    return true;
}

}  // namespace

bool SecureDataFolder(const std::wstring& folder, std::wstring& why) {
    EnablePrivilege(SE_TAKE_OWNERSHIP_NAME);
    EnablePrivilege(SE_RESTORE_NAME);
    ScopedDescriptor rights;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDataFolderRights, SDDL_REVISION_1,
                                                              rights.Receive(), nullptr)) {
        why = Error(L"the rights cannot be read", GetLastError());
        return false;
    }
    PSID owner = nullptr;
    PACL access = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    if (!GetSecurityDescriptorOwner(rights.Get(), &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(rights.Get(), &present, &access, &defaulted) || !present) {
        why = L"the rights hold no owner or access list";
        return false;
    }
    // The folder itself, opened where it stands: a link there is refused, not followed. Not
    // shared for removal, so while it is held (through the work on its entries) nobody can move
    // it away and put a junction at its path.
    ScopedFile opened(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!opened.IsOpen()) {
        why = Error(L"cannot be opened", GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION facts;
    if (!GetFileInformationByHandle(opened.Get(), &facts)) {
        why = Error(L"cannot be asked what it is", GetLastError());
        return false;
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = L"is a link or not a folder: refused";
        return false;
    }
    const DWORD set = SetSecurityInfo(opened.Get(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                      owner, nullptr, access, nullptr);
    if (set != ERROR_SUCCESS) {
        why = Error(L"its rights cannot be set", set);
        return false;
    }
    return SecureEntries(folder, owner, why);
}
