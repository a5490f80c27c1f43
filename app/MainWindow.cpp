#include "app/MainWindow.h"

#include "app/AboutBox.h"
#include "app/EndOfSession.h"
#include "app/SessionHandlerApp.h"
#include "logging/LogStatement.h"
#include "resources/resource.h"
#include "target/SessionEnd.h"
#include "target/SessionWatch.h"
#include "target/VistalyneMessageProcessor.h"

namespace {

LRESULT OnCopyData(const COPYDATASTRUCT* received) {
    if (received == nullptr) return 0;
    const COPYDATASTRUCT data = *received;  // a copy: the sender's block is valid only now
    if (VistalyneMessageProcessor* processor = CurrentMessageProcessor.get()) {
        processor->ProcessCopyData(data);
    }
    return 0;  // whatever the processor made of it
}

LRESULT OnTimer(HWND window, UINT_PTR timerId) {
    (void)KillTimer(window, timerId);
    SessionWatchTick();
    // Re-armed even after posting the quit message: the timer is never left killed.
    (void)SetTimer(window, timerId, kTickPeriodMs, nullptr);
    return 0;
}

bool HandleMenuCommand(HWND window, WORD command) {
    switch (command) {
        case IDM_ABOUT:
            (void)DialogBoxParamW(ProgramInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window,
                                  AboutBoxProc, 0);
            return true;
        case IDM_EXIT:
            (void)DestroyWindow(window);
            return true;
    }
    return false;
}

LRESULT OnPaint(HWND window) {
    PAINTSTRUCT paint;
    (void)BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

LRESULT OnQueryEndSession(LPARAM flags) {
    if (KeepsSessionAgainstQuery(flags, TheSessionEnd.over)) {
        WriteLogLine(LogLine() << kKeptSessionLine);
        return FALSE;
    }
    // Windows tells the programs one after another: the kiosk application may close before
    // this program hears WM_ENDSESSION, and that is then no kiosk gone. An end already
    // decided needs nothing more.
    if (!TheSessionEnd.over) {
        TheSessionEnd.windowsEndingFor = EndOfSessionCause(flags);
        WriteLogLine(LogLine() << AgreedQueryLine(flags));
    }
    return TRUE;
}

// Windows may end the process as soon as this returns: the log is closed before, unless the
// session start is still being sent, whose return the shut-down then waits for.
LRESULT OnEndSession(bool ending, LPARAM flags) {
    if (!ending) {  // the end was cancelled: the ordinary liveness watch again
        TheSessionEnd.windowsEndingFor.clear();
        return 0;
    }
    if (!TheSessionEnd.over) {
        WriteLogLine(LogLine() << EndOfSessionLine(flags));
        EndSession();  // should the process live on, it ends as after any session
    }
    ShutDownSession();
    return 0;
}

LRESULT OnDestroy() {
    WriteLogLine(LogLine() << "Received WM_DESTROY Message");
    EndSession();
    return 0;
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        switch (message) {
            case WM_COPYDATA:
                return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            case WM_TIMER:
                return OnTimer(window, static_cast<UINT_PTR>(wParam));
            case WM_COMMAND:
                if (HandleMenuCommand(window, LOWORD(wParam))) return 0;
                break;  // commands we do not own get the default handling
            case WM_PAINT:
                return OnPaint(window);
            case WM_DESTROY:
                return OnDestroy();
            case WM_QUERYENDSESSION:
                return OnQueryEndSession(lParam);
            case WM_ENDSESSION:
                return OnEndSession(wParam != FALSE, lParam);
        }
    } catch (...) {
        return 0;  // nothing may unwind through the system's frames
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
