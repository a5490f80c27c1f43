// Plays Windows ending the desktop session for the tests, in Windows' order: every program is
// asked first (WM_QUERYENDSESSION), then each is told (WM_ENDSESSION) one after another, the
// kiosk application first: the order in which the kiosk's window can go before the session
// handler is told. Unlike wineboot it ends no process, so what each program does afterwards,
// its exit code included, is its own.
//
//   EndSessionStandIn [--flags=N]
//
// N is the lParam of both messages, decimal or 0x-hexadecimal: 0 a shut-down or restart (the
// default), 0x80000000 a log-off, 0x40000000 forced, 1 an installer. It prints every answer and
// exits with 0 when both programs agreed, 2 when one refused (the end is then cancelled with
// WM_ENDSESSION FALSE, as Windows does), 1 when their windows are not there.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr UINT kAnswerLimitMs = 20000;  // generous: a 32-bit program under qemu-user is slow

struct Program {
    const char* name;
    const wchar_t* windowClass;  // of the window that tells the program's process
    DWORD processId = 0;
    std::vector<HWND> windows;  // all its top-level windows, as Windows tells them all
};

BOOL CALLBACK CollectWindows(HWND window, LPARAM programs) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    for (Program& program : *reinterpret_cast<std::vector<Program>*>(programs)) {
        if (program.processId == processId) program.windows.push_back(window);
    }
    return TRUE;
}

// True when the window answered in time; the answer goes to result.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM flags, DWORD_PTR& result) {
    result = 0;
    return SendMessageTimeoutW(window, message, wParam, flags, SMTO_NORMAL, kAnswerLimitMs,
                               &result) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // every answer shown, however the run ends
    LPARAM flags = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--flags=", 8) == 0) {
            flags = static_cast<LPARAM>(std::wcstoul(argv[i] + 8, nullptr, 0));
        }
    }
    // The kiosk first: told first, it can close before the session handler hears anything.
    std::vector<Program> programs = {{"kiosk", L"TKorvaneFrm", 0, {}},
                                     {"session handler", L"VistalyneSessionHandlerClass", 0, {}}};
    for (Program& program : programs) {
        HWND window = FindWindowW(program.windowClass, nullptr);
        if (window == nullptr) {
            std::printf("windows: no %s\n", program.name);
            return 1;
        }
        GetWindowThreadProcessId(window, &program.processId);
    }
    EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&programs));

    bool refused = false;
    for (const Program& program : programs) {
        for (HWND window : program.windows) {
            DWORD_PTR agreed = 0;
            const bool answered = Send(window, WM_QUERYENDSESSION, 0, flags, agreed);
            std::printf("windows: asked the %s's window %08lX: %s\n", program.name,
                        static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)),
                        !answered ? "no answer"
                        : agreed  ? "agreed"
                                  : "refused");
            refused = refused || !answered || !agreed;
        }
    }
    for (const Program& program : programs) {
        for (HWND window : program.windows) {
            if (!IsWindow(window)) {
                std::printf("windows: the %s's window %08lX is gone\n", program.name,
                            static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
                continue;
            }
            DWORD_PTR ignored = 0;
            const bool answered =
                Send(window, WM_ENDSESSION, refused ? FALSE : TRUE, flags, ignored);
            std::printf("windows: told the %s's window %08lX the session %s: %s\n", program.name,
                        static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)),
                        refused ? "goes on" : "ends", answered ? "answered" : "no answer");
        }
    }
    return refused ? 2 : 0;
}
