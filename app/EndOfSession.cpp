#include "app/EndOfSession.h"

bool KeepsSessionAgainstQuery(LPARAM flags, bool sessionOver) {
    return !sessionOver && static_cast<DWORD>(flags) == ENDSESSION_CLOSEAPP;
}

std::wstring EndOfSessionCause(LPARAM flags) {
    const auto bits = static_cast<DWORD>(flags);
    std::wstring cause = (bits & ENDSESSION_CLOSEAPP) != 0 ? L"an installer"
                         : (bits & ENDSESSION_LOGOFF) != 0 ? L"a log-off"
                                                           : L"a shut-down or restart";
    if ((bits & ENDSESSION_CRITICAL) != 0) cause += L", forced";
    return cause;
}

std::wstring AgreedQueryLine(LPARAM flags) {
    return L"Received WM_QUERYENDSESSION Message, Windows is ending the session for " +
           EndOfSessionCause(flags) + L", agreeing to close";
}

std::wstring EndOfSessionLine(LPARAM flags) {
    return L"Received WM_ENDSESSION Message, Windows is ending the session for " +
           EndOfSessionCause(flags) + L", closing application";
}
