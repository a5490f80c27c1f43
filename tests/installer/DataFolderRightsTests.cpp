#include "installer/DataFolderRights.h"

#include <windows.h>
// Must follow windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempFolder.h"

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// What anyone but the system and Administrators must never be given over the folder: a way to
// make, change or remove an entry, or to change the rights.
constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

// Wine keeps no rights, so the descriptor is checked as the code asks for it.
TEST(DataFolderRights, OnlyTheSystemAndAdministratorsMayWriteAndNothingIsInherited) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        kDataFolderRights, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(0, control & SE_DACL_PROTECTED);  // ProgramData's rights stop here

    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_TRUE(IsWellKnown(owner, WinBuiltinAdministratorsSid));  // a planter owns it no more

    PACL access = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted));
    ASSERT_TRUE(present && access != nullptr);
    bool system = false, administrators = false, users = false;
    for (DWORD i = 0; i < access->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(access, i, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType) << i;
        // Every file the report makes there takes the same rights.
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags) << i;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (IsWellKnown(sid, WinLocalSystemSid)) {
            system = ace->Mask == FILE_ALL_ACCESS;
        } else if (IsWellKnown(sid, WinBuiltinAdministratorsSid)) {
            administrators = ace->Mask == FILE_ALL_ACCESS;
        } else {
            EXPECT_TRUE(IsWellKnown(sid, WinBuiltinUsersSid)) << "an entry for someone else: " << i;
            EXPECT_EQ(0u, ace->Mask & kWriting) << std::hex << ace->Mask;
            users = (ace->Mask & FILE_LIST_DIRECTORY) != 0 && (ace->Mask & FILE_READ_DATA) != 0;
        }
    }
    EXPECT_TRUE(system && administrators && users);
    LocalFree(descriptor);
}

TEST(DataFolderRights, AreSetOnTheFolderAndItsFilesAndRefusedOnAFile) {
    TempFolder root;
    const std::wstring folder = root.Path() + L"Vistalyne";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(folder + L"\\vistalyne.state", "kept"));
    // Another name, made there beforehand, of a file elsewhere: the name goes, the file stays.
    const std::wstring elsewhere = root.Path() + L"elsewhere";
    ASSERT_TRUE(WriteWholeFile(elsewhere, "somebody else's"));
    ASSERT_TRUE(
        CreateHardLinkW((folder + L"\\sessions.jsonl").c_str(), elsewhere.c_str(), nullptr));
    std::wstring why;
    EXPECT_TRUE(SecureDataFolder(folder, why)) << std::string(why.begin(), why.end());
    EXPECT_EQ("kept", ReadWholeFile(folder + L"\\vistalyne.state"));  // only its rights change
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"\\sessions.jsonl").c_str()));
    EXPECT_EQ("somebody else's", ReadWholeFile(elsewhere));

    const std::wstring file = root.Path() + L"file";
    ASSERT_TRUE(WriteWholeFile(file, "a file"));
    EXPECT_FALSE(SecureDataFolder(file, why));
    EXPECT_FALSE(SecureDataFolder(root.Path() + L"absent", why));
    EXPECT_FALSE(why.empty());
}
