// The rights of the report's data folder (C:\ProgramData\Vistalyne): the scheduled report writes
// there as the system, so no one else may make an entry in it, or a link planted there could have
// the system write a file of the planter's choosing. A folder made under ProgramData inherits a
// right for every user to make entries: the folder's own rights replace those.
#pragma once

#include <string>

// Owned by Administrators; the system and Administrators may do anything, through every file
// and folder in it; users may read and list; nothing inherited from the folder above.
extern const wchar_t kDataFolderRights[];

// Sets those rights on the folder itself (never on what a link there points to: a link, a
// junction or any other reparse point at its path is refused), then removes every link among its
// entries and has each of its files take the folder's rights. False, with why, when it cannot.
bool SecureDataFolder(const std::wstring& folder, std::wstring& why);
