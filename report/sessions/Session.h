// What a run of the session handler says about its session: the row of the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/reading/LogLine.h"
#include "report/sessions/Outcome.h"
#include "report/sessions/Runs.h"

// Its text is UTF-8, cleaned once here, so that every output shows the same thing.
struct Session {
    std::string folder;  // valid UTF-8
    UtcTime start;
    UtcTime end;
    std::string page;  // the value logged for PageName, in UTF-8; empty when absent
    Outcome outcome = Outcome::kUnknown;
    std::optional<int> exitCode;  // only where the log shows what the program returned
    bool cleanShutdown = false;
    std::int64_t files = 0;
    std::int64_t ignoredMessages = 0;
    // Not settled yet: its run may still be going on, so its outcome is not final. It is shown
    // as in progress and counted nowhere else.
    bool open = false;

    long long DurationSeconds() const { return end.Seconds() - start.Seconds(); }
    // Not ended by the kiosk, closed, or ended with Windows' session, or not shut down cleanly.
    bool InTrouble() const {
        return (outcome != Outcome::kEnded && outcome != Outcome::kClosed &&
                outcome != Outcome::kWindowsEnded) ||
               !cleanShutdown;
    }
};

// The first cause logged decides the outcome. The exit code shows when the program went its
// own way out after that cause: through its shut-down line, or straight out after a failed
// send; a run cut short or ended by another program's quit message leaves it unknown.
Session SessionOf(const LogRun& run);
