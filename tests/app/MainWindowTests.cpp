#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include "app/AboutBox.h"
#include "app/EndOfSession.h"
#include "logging/LogFileManager.h"
#include "logging/LogStatement.h"
#include "support/MonotonicClock.h"
#include "app/SessionHandlerApp.h"
#include "target/SessionEnd.h"
#include "target/SessionWatch.h"
#include "target/VistalyneMessageProcessor.h"
#include "target/VistalyneProcessMonitor.h"
#include "tests/support/FakeKiosk.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestWindowClass.h"

namespace {

int timerTicks = 0;

int QuitMessagesWithZero() {
    int count = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        count += message.wParam == 0 ? 1 : 100;  // another exit code shows as many
    }
    return count;
}

// The main window procedure, counting what the platform delivers as ticks.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) ++timerTicks;
    return MainWindowProc(window, message, wParam, lParam);
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        TheSessionEnd = SessionEndState{};
        RegisterTestWindowClass(L"MainWindowUnderTest", CountingProc);
        window = CreateWindowExW(0, L"MainWindowUnderTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, window);
    }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
        TheSessionEnd = SessionEndState{};
    }
    LogCapture capture;
    HWND window = nullptr;
};

}  // namespace

TEST_F(MainWindow, CopyDataWithoutAProcessorIsIgnoredAndAnswersZero) {
    char bytes[] = "sessionend";
    COPYDATASTRUCT data{100, 10, bytes};
    EXPECT_EQ(0, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_TRUE(capture.StatementTexts().empty());
}

TEST_F(MainWindow, CopyDataGoesToTheInstalledProcessorAndAnswersZero) {
    CurrentMessageProcessor.reset(new VistalyneMessageProcessor(window, nullptr, L""));
    char bytes[] = "sessionactive";
    COPYDATASTRUCT data{101, 13, bytes};  // rejected by the processor, still 0
    EXPECT_EQ(0, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    COPYDATASTRUCT good{100, 13, bytes};
    EXPECT_EQ(0, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&good)));
    EXPECT_TRUE(CurrentMessageProcessor->ReplyReceived());
    CurrentMessageProcessor.reset();
}

TEST_F(MainWindow, ATickReArmsTheTimerWithTheShortPeriod) {
    SetTimer(window, kSessionTimerId, 60000, nullptr);
    timerTicks = 0;
    SendMessageW(window, WM_TIMER, kSessionTimerId, 0);
    ASSERT_EQ(1, timerTicks);
    // Re-armed with 10 ms, not the minute of the first arming.
    EXPECT_TRUE(PumpUntil([] { return timerTicks >= 4; }, 3000));
    KillTimer(window, kSessionTimerId);
}

TEST_F(MainWindow, DestroyLogsAndPostsQuitWithZero) {
    DestroyWindow(window);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, message.wParam);
    EXPECT_EQ(std::vector<std::string>{"Received WM_DESTROY Message"}, capture.StatementTexts());
}

TEST_F(MainWindow, ExitCommandDestroysTheWindowAndOtherCommandsAreDefault) {
    EXPECT_EQ(0, SendMessageW(window, WM_COMMAND, MAKEWPARAM(4711, 0), 0));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, SendMessageW(window, WM_COMMAND, MAKEWPARAM(105, 0), 0));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(MainWindow, AnInstallerClosingProgramsIsRefusedAndAnyOtherEndOfSessionAgreedTo) {
    EXPECT_EQ(FALSE, SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP));
    for (const LPARAM agreed : {LPARAM{0}, LPARAM(ENDSESSION_LOGOFF), LPARAM(ENDSESSION_CRITICAL),
                                LPARAM(ENDSESSION_CLOSEAPP | ENDSESSION_CRITICAL)}) {
        EXPECT_EQ(TRUE, SendMessageW(window, WM_QUERYENDSESSION, 0, agreed)) << agreed;
    }
    const std::string agreedFor =
        "Received WM_QUERYENDSESSION Message, Windows is ending the "
        "session for ";
    EXPECT_EQ((std::vector<std::string>{
                  "Received WM_QUERYENDSESSION Message from an installer, keeping the session",
                  agreedFor + "a shut-down or restart, agreeing to close",
                  agreedFor + "a log-off, agreeing to close",
                  agreedFor + "a shut-down or restart, forced, agreeing to close",
                  agreedFor + "an installer, forced, agreeing to close"}),
              capture.StatementTexts());
}

// Each story is a session (a kiosk form with its target, the monitor and the processor) that
// gets the main window's end-of-session messages and a liveness check, then the shut-down the
// message loop runs once it takes the quit message: its lines, its answers, one quit message.
TEST(EndOfSession, WindowsEndingTheSessionMakesTheKioskWindowGoingPartOfItUntilCancelled) {
    // A new watch checks at once only past its first interval of the process's time: so it
    // does when this test runs alone too.
    while (ElapsedMilliseconds() <= 600.0) Sleep(20);
    RegisterTestWindowClass(L"MainWindowUnderTest", CountingProc);
    HWND window = CreateWindowExW(0, L"MainWindowUnderTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, window);
    enum Step { kQuery, kEnd, kCancel, kKioskCloses, kSessionEndReply };
    struct Action {
        Step step;
        LPARAM flags = 0;
        LRESULT answer = 0;  // of a query
    };
    const std::string query =
        "Received WM_QUERYENDSESSION Message, Windows is ending the session "
        "for ";
    const std::string told = "Received WM_ENDSESSION Message, Windows is ending the session for ";
    const std::string gone = "Vistalyne handle cannot be found, ";
    const std::vector<std::string> shutDown = {"Destructed VistalyneMessageProcessor",
                                               "Destructed VistalyneProcessMonitor",
                                               "Shutting Down Vistalyne Session Handler"};
    const LPARAM installer = ENDSESSION_CLOSEAPP, forced = ENDSESSION_CRITICAL,
                 logOff = static_cast<LPARAM>(ENDSESSION_LOGOFF);
    const struct {
        const char* story;
        std::vector<Action> actions;
        std::vector<std::string> lines;  // after the constructors'
    } stories[] = {
        {"the kiosk closes first, then Windows tells the program",
         {{kQuery, 0, TRUE}, {kKioskCloses}, {kEnd, 0}},
         {query + "a shut-down or restart, agreeing to close",
          gone + "Windows is ending the session for a shut-down or restart, closing application"}},
        {"Windows tells the program first, then the kiosk closes",
         {{kQuery, logOff, TRUE}, {kEnd, logOff}, {kKioskCloses}},
         {query + "a log-off, agreeing to close", told + "a log-off, closing application"}},
        {"the end is cancelled, then the kiosk closes: the kiosk is gone",
         {{kQuery, forced, TRUE}, {kCancel}, {kKioskCloses}},
         {query + "a shut-down or restart, forced, agreeing to close",
          gone + "posting quit messsage"}},
        {"an installer is refused during the session and agreed to once it is over",
         {{kQuery, installer, FALSE}, {kEnd, 0}, {kQuery, installer, TRUE}},
         {"Received WM_QUERYENDSESSION Message from an installer, keeping the session",
          told + "a shut-down or restart, closing application"}},
        {"a forced installer is agreed to and named",
         {{kQuery, installer | forced, TRUE}, {kEnd, installer | forced}},
         {query + "an installer, forced, agreeing to close",
          told + "an installer, forced, closing application"}},
        {"Windows ending a session the kiosk ended already writes no second cause",
         {{kSessionEndReply}, {kQuery, 0, TRUE}, {kEnd, 0}},
         {"Received message from vistalyne | ID: 100 | Message: sessionend",
          "Received sessionend message, closing application"}},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.story);
        TheSessionEnd = SessionEndState{};
        LogCapture log;
        FakeKiosk kiosk;
        HWND form = kiosk.CreateForm();
        kiosk.CreateTarget(form);
        SetProcessMonitor(new VistalyneProcessMonitor(form));  // its first check is due at once
        CurrentMessageProcessor.reset(new VistalyneMessageProcessor(window, nullptr, L""));
        // Answered, so the reply watch stays quiet however slowly a loaded machine runs this.
        CurrentMessageProcessor->ProcessCopyData(
            COPYDATASTRUCT{100, 13, const_cast<char*>("sessionactive")});
        for (const Action& action : story.actions) {
            switch (action.step) {
                case kQuery:
                    EXPECT_EQ(action.answer,
                              SendMessageW(window, WM_QUERYENDSESSION, 0, action.flags));
                    break;
                case kEnd:
                    EXPECT_EQ(0, SendMessageW(window, WM_ENDSESSION, TRUE, action.flags));
                    break;
                case kCancel:
                    EXPECT_EQ(0, SendMessageW(window, WM_ENDSESSION, FALSE, 0));
                    break;
                case kKioskCloses:
                    DestroyWindow(form);
                    SessionWatchTick();
                    break;
                case kSessionEndReply:
                    CurrentMessageProcessor->ProcessCopyData(
                        COPYDATASTRUCT{100, 10, const_cast<char*>("sessionend")});
                    break;
            }
        }
        ShutDownSession();  // the message loop's, after the quit message
        EXPECT_EQ(1, QuitMessagesWithZero());
        std::vector<std::string> expected = {
            "Constructed VistalyneProcessMonitor", "Constructed VistalyneMessageProcessor",
            "Received message from vistalyne | ID: 100 | Message: sessionactive",
            "Received sessionactive message, delaying application shutdown"};
        expected.insert(expected.end(), story.lines.begin(), story.lines.end());
        expected.insert(expected.end(), shutDown.begin(), shutDown.end());
        EXPECT_EQ(expected, log.StatementTexts());
        EXPECT_EQ(nullptr, ProgramLog);
        const std::vector<std::string> lines = log.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ("LogFile Destroy Method Called. Shutting down log file",
                  LineText(lines[lines.size() - 3]));
    }
    DestroyWindow(window);  // its line goes nowhere: no log is open
    QuitMessagesWithZero();
    TheSessionEnd = SessionEndState{};
}

// The kiosk application, still inside its handling of the session start, hears Windows end the
// session and passes it on: the shut-down must not delete the processor under its own send.
TEST_F(MainWindow, AnEndOfSessionDuringTheSendWaitsForTheSendToReturnAndRunsOnce) {
    FakeKiosk kiosk;
    HWND form = kiosk.CreateForm();
    HWND target = kiosk.CreateTarget(form);
    SetProcessMonitor(new VistalyneProcessMonitor(form));
    CurrentMessageProcessor.reset(new VistalyneMessageProcessor(window, target, L"Home"));
    kiosk.OnReceive([&](const ReceivedCopyData&) {
        EXPECT_EQ(TRUE, SendMessageW(window, WM_QUERYENDSESSION, 0, 0));
        EXPECT_EQ(0, SendMessageW(window, WM_ENDSESSION, TRUE, 0));
        EXPECT_TRUE(CurrentMessageProcessor && CurrentMessageProcessor->IsSending());
        EXPECT_NE(nullptr, ProgramLog);
        // The session is over: an installer asking now is agreed to.
        EXPECT_EQ(TRUE, SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP));
    });
    ASSERT_TRUE(CurrentMessageProcessor->SendSessionStart());
    EXPECT_TRUE(TheSessionEnd.shutDownOwed);
    WriteLogLine(LogLine() << "after the send");  // as the entry point's line of success
    ShutDownOwedSession();
    ShutDownOwedSession();  // owed once, run once
    ShutDownSession();      // and the message loop's writes nothing more
    EXPECT_EQ(1, QuitMessagesWithZero());
    EXPECT_FALSE(CurrentMessageProcessor);
    EXPECT_EQ(nullptr, ProgramLog);
    EXPECT_EQ((std::vector<std::string>{
                  "Constructed VistalyneProcessMonitor", "Constructed VistalyneMessageProcessor",
                  "Sending session start message to the vistalyne",
                  "Sending message to the vistalyne - sessionstart:Home",
                  "Received WM_QUERYENDSESSION Message, Windows is ending the session for a "
                  "shut-down or restart, agreeing to close",
                  "Received WM_ENDSESSION Message, Windows is ending the session for a shut-down "
                  "or restart, closing application",
                  "after the send", "Destructed VistalyneMessageProcessor",
                  "Destructed VistalyneProcessMonitor", "Shutting Down Vistalyne Session Handler"}),
              capture.StatementTexts());
}

TEST_F(MainWindow, WindowsEndingTheSessionClosesTheLogBeforeItIsAnsweredAndOnlyOnce) {
    CurrentMessageProcessor.reset(new VistalyneMessageProcessor(window, nullptr, L""));
    EXPECT_EQ(0, SendMessageW(window, WM_ENDSESSION, FALSE, 0));  // cancelled: nothing changes
    ASSERT_NE(nullptr, ProgramLog);
    EXPECT_EQ(0, SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    EXPECT_EQ(nullptr, ProgramLog);
    EXPECT_FALSE(CurrentMessageProcessor);
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ((std::vector<std::string>{"Constructed VistalyneMessageProcessor",
                                        "Received WM_ENDSESSION Message, Windows is ending the "
                                        "session for a log-off, closing application",
                                        "Destructed VistalyneMessageProcessor",
                                        "Shutting Down Vistalyne Session Handler"}),
              capture.StatementTexts());
    // A fixed-name log (the capture's) sets its closing line off with a rule and a blank line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("LogFile Destroy Method Called. Shutting down log file",
              LineText(lines[lines.size() - 3]));
    MSG quit;
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, quit.wParam);
    // Should the process live on, a second end or the loop's own shut-down writes nothing.
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    ShutDownSession();
    EXPECT_EQ(lines, capture.Lines());
}

TEST(EndOfSession, TheLineNamesTheCauseFromTheFlags) {
    const std::pair<DWORD, const wchar_t*> cases[] = {
        {0, L"a shut-down or restart"},
        {ENDSESSION_LOGOFF, L"a log-off"},
        {ENDSESSION_CRITICAL, L"a shut-down or restart, forced"},
        {ENDSESSION_LOGOFF | ENDSESSION_CRITICAL, L"a log-off, forced"},
        {ENDSESSION_CLOSEAPP, L"an installer"},
        {ENDSESSION_CLOSEAPP | ENDSESSION_CRITICAL | ENDSESSION_LOGOFF, L"an installer, forced"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(L"Received WM_ENDSESSION Message, Windows is ending the session "
                               L"for ") +
                      c.second + L", closing application",
                  EndOfSessionLine(static_cast<LPARAM>(c.first)));
    }
    EXPECT_EQ(
        L"Received WM_QUERYENDSESSION Message, Windows is ending the session for a "
        L"log-off, forced, agreeing to close",
        AgreedQueryLine(ENDSESSION_LOGOFF | ENDSESSION_CRITICAL));
    EXPECT_TRUE(KeepsSessionAgainstQuery(ENDSESSION_CLOSEAPP, false));
    EXPECT_FALSE(KeepsSessionAgainstQuery(ENDSESSION_CLOSEAPP, true));  // nothing left to keep
    EXPECT_FALSE(KeepsSessionAgainstQuery(ENDSESSION_CLOSEAPP | ENDSESSION_CRITICAL, false));
    EXPECT_FALSE(KeepsSessionAgainstQuery(0, false));
}

TEST(AboutBox, HandlesOnlyInitOkAndCancel) {
    EXPECT_EQ(TRUE, AboutBoxProc(nullptr, WM_INITDIALOG, 0, 0));
    EXPECT_EQ(FALSE, AboutBoxProc(nullptr, WM_COMMAND, MAKEWPARAM(3, 0), 0));
    EXPECT_EQ(FALSE, AboutBoxProc(nullptr, WM_PAINT, 0, 0));
    EXPECT_EQ(TRUE, AboutBoxProc(nullptr, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0));
    EXPECT_EQ(TRUE, AboutBoxProc(nullptr, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0));
}

TEST(MessageLoop, OnlyKeyboardMessagesAreOfferedToTheAcceleratorsAndTranslation) {
    // The accelerators are ASCII keys with Alt: they arrive as WM_SYSCHAR (and WM_CHAR).
    for (UINT keyboard :
         std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR, WM_KEYLAST}) {
        EXPECT_TRUE(IsKeyboardMessage(keyboard)) << keyboard;
    }
    for (UINT other : std::vector<UINT>{WM_TIMER, WM_COPYDATA, WM_COMMAND, WM_PAINT,
                                        WM_KEYFIRST - 1u, WM_KEYLAST + 1u}) {
        EXPECT_FALSE(IsKeyboardMessage(other)) << other;
    }
}
