// How the session comes to its end, as every part of the program must see it: each cause posts
// the quit message through here, and Windows ending the desktop session is remembered here, as
// it changes what the liveness watch makes of the kiosk application's window going.
#pragma once

#include <string>

struct SessionEndState {
    // Why Windows is ending the desktop session, as the lines name it ("a shut-down or
    // restart", ...): set when the program agrees to WM_QUERYENDSESSION, cleared by a
    // WM_ENDSESSION that says the end was cancelled. Empty: Windows is not ending it.
    std::wstring windowsEndingFor;
    // A cause was logged and the quit message posted: the session is over, whatever the
    // program handles before its message loop takes that message.
    bool over = false;
    // An end came while the session start was being sent: its shut-down waits for the send
    // to return, as it would delete the message processor under its own send.
    bool shutDownOwed = false;
};

// The program's one, read and changed on its one thread.
extern SessionEndState TheSessionEnd;

// How every cause ends the session: the quit message with exit code 0, and the session over.
void EndSession();
