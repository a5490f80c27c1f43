// Where this kiosk's own session handler writes its logs, found as the handler finds that
// folder, so that one command line reads the logs of whichever kiosk it runs on.
#pragma once

#include <string>

// The folder the handler logs to: "logs" beside the kiosk application's executable that the
// registry value names (its text up to the first zero), or beside the program at programPath
// when the value is empty or holds no backslash (it then names no folder).
std::wstring KioskLogFolderFrom(const std::wstring& mainExeValue, const std::wstring& programPath);

// This kiosk's log folder, read from the registry (the 32-bit view, where the kiosk application
// keeps its key) and this program's own path, in the form the report's arguments take. False,
// with why, on systems without that registry, or when the folder cannot be named so.
bool FindKioskLogFolder(std::string& folder, std::string& why);
