// Windows ending the desktop session, played by this test process sending the program the
// messages itself: nothing kills the program here, so its exit code and its log are its own.

#include <windows.h>

#include <algorithm>

#include "tests/e2e/EndToEnd.h"

namespace {

const char kAgreed[] =
    "Received WM_QUERYENDSESSION Message, Windows is ending the session for a shut-down or "
    "restart, agreeing to close";
const char kTold[] =
    "Received WM_ENDSESSION Message, Windows is ending the session for a shut-down or restart, "
    "closing application";

class WindowsEnds : public EndToEnd {
protected:
    // Sends a message as Windows does, bounded: the answer, or -1 when none came.
    static LRESULT Tell(HWND window, UINT message, WPARAM wParam, LPARAM flags = 0) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, message, wParam, flags, SMTO_NORMAL, kProgramExitBoundMs,
                                 &answer)) {
            return -1;
        }
        return static_cast<LRESULT>(answer);
    }

    // A session under way, its form and main window at hand.
    void StartSession() {
        form = kiosk.CreateForm();
        kiosk.CreateTarget(form);
        ASSERT_TRUE(Launch());
        ASSERT_TRUE(WaitForSessionStart());
        Reply("sessionactive");
        main = MainWindow();
    }

    // The program ends by itself, with 0, and its log ends with these lines and the ordinary
    // closing ones, each written once.
    void ExpectItsOwnEndWith(std::vector<std::string> ending) {
        ASSERT_TRUE(WaitForExit()) << "the program outlived the end of the session";
        EXPECT_EQ(0u, program.ExitCode());
        for (const char* closing :
             {"Destructed VistalyneMessageProcessor", "Destructed VistalyneProcessMonitor",
              "Shutting Down Vistalyne Session Handler",
              "LogFile Destroy Method Called. Shutting down log file"}) {
            ending.push_back(closing);
        }
        const std::vector<std::string> texts = LogTexts();
        ASSERT_GE(texts.size(), ending.size());
        EXPECT_EQ(ending, std::vector<std::string>(texts.end() - ending.size(), texts.end()));
        for (const std::string& text : ending) {
            EXPECT_EQ(1, std::count(texts.begin(), texts.end(), text)) << text;
        }
        EXPECT_EQ("306", LineCode(LogLines().back()));
    }

    HWND form = nullptr;
    HWND main = nullptr;
};

}  // namespace

TEST_F(WindowsEnds, ToldTheProgramClosesItsLogBeforeItAnswersAndExitsWithZero) {
    StartSession();
    EXPECT_EQ(TRUE, Tell(main, WM_QUERYENDSESSION, 0));
    EXPECT_EQ(0, Tell(main, WM_ENDSESSION, TRUE));
    // Answered: everything is written already, as Windows may end the process now.
    const std::vector<std::string> atTheAnswer = LogLines();
    ExpectItsOwnEndWith({kAgreed, kTold});
    EXPECT_EQ(atTheAnswer, LogLines());
}

TEST_F(WindowsEnds, TheKioskClosingFirstIsPartOfTheEndNotTheKioskGone) {
    StartSession();
    EXPECT_EQ(TRUE, Tell(main, WM_QUERYENDSESSION, 0));
    DestroyWindow(form);  // told before the program, the kiosk closes its form
    ExpectItsOwnEndWith(
        {kAgreed,
         "Vistalyne handle cannot be found, Windows is ending the session for a shut-down or "
         "restart, closing application"});
}

TEST_F(WindowsEnds, ACancelledEndPutsTheOrdinaryWatchBack) {
    StartSession();
    EXPECT_EQ(TRUE, Tell(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
    EXPECT_EQ(0, Tell(main, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF));
    EXPECT_FALSE(program.WaitForExit(300));  // the session goes on
    DestroyWindow(form);
    ExpectItsOwnEndWith(
        {"Received WM_QUERYENDSESSION Message, Windows is ending the session for "
         "a log-off, agreeing to close",
         "Vistalyne handle cannot be found, posting quit messsage"});
}

// The kiosk application hangs in its handling of the session start while Windows ends the
// session: the program hears it inside its send, owes the shut-down until the send gives up,
// agrees to an installer meanwhile, and ends by itself while the kiosk still hangs.
TEST_F(WindowsEnds, DuringTheSendTheEndWaitsForTheSendToReturnAndRunsOnce) {
    kiosk.CreateTarget(kiosk.CreateForm());
    LRESULT agreed = -1, told = -1, installer = -1;
    bool endedWhileTheKioskHung = false;
    kiosk.OnReceive([&](const ReceivedCopyData& start) {
        HWND sender = reinterpret_cast<HWND>(start.sender);
        agreed = Tell(sender, WM_QUERYENDSESSION, 0);
        told = Tell(sender, WM_ENDSESSION, TRUE);
        installer = Tell(sender, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
        endedWhileTheKioskHung =
            WaitForSingleObject(program.Process(), kProgramExitBoundMs) == WAIT_OBJECT_0;
    });
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(WaitForSessionStart());
    EXPECT_EQ(TRUE, agreed);
    EXPECT_EQ(0, told);
    EXPECT_EQ(TRUE, installer);  // the session is over: nothing left to keep
    EXPECT_TRUE(endedWhileTheKioskHung);
    ExpectItsOwnEndWith({"Sending message to the vistalyne - sessionstart:Home", kAgreed, kTold,
                         "Successfully sent session start to the vistalyne"});
    EXPECT_FALSE(
        LogHas("Received WM_QUERYENDSESSION Message from an installer, keeping the "
               "session"));
}
