// Windows ending the desktop session: a shut-down or restart, a log-off, a forced close, or an
// installer that needs the files a program holds.
#pragma once

#include <windows.h>

#include <string>

// An installer or a servicing tool asking programs that hold its files to close
// (WM_QUERYENDSESSION with ENDSESSION_CLOSEAPP alone): a session in progress is kept, and the
// answer is no. Once the session is over, or for any other end of session, it is agreed to.
bool KeepsSessionAgainstQuery(LPARAM flags, bool sessionOver);

constexpr wchar_t kKeptSessionLine[] =
    L"Received WM_QUERYENDSESSION Message from an installer, keeping the session";

// Why Windows ends the session, from the flags of either message: "a shut-down or restart",
// "a log-off" or "an installer", with ", forced" when Windows forces the close.
std::wstring EndOfSessionCause(LPARAM flags);

// The line of an agreed WM_QUERYENDSESSION: from then on the kiosk application may close first.
std::wstring AgreedQueryLine(LPARAM flags);

// The line that names why Windows ends the session, from WM_ENDSESSION's flags.
std::wstring EndOfSessionLine(LPARAM flags);
