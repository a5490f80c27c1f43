// Windows ending the desktop session: a shut-down or restart, a log-off, a forced close, or an
// installer that needs the files a program holds.
#pragma once

#include <windows.h>

#include <string>

// An installer or a servicing tool asking programs that hold its files to close
// (WM_QUERYENDSESSION with ENDSESSION_CLOSEAPP alone): the session is kept, and the answer is
// no. Any other end of session is agreed to.
bool KeepsSessionAgainstQuery(LPARAM flags);

constexpr wchar_t kKeptSessionLine[] =
    L"Received WM_QUERYENDSESSION Message from an installer, keeping the session";

// The line that names why Windows ends the session, from WM_ENDSESSION's flags.
std::wstring EndOfSessionLine(LPARAM flags);
