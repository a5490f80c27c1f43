#include "target/SessionWatch.h"

#include <windows.h>

#include "logging/LogStatement.h"
#include "support/MonotonicClock.h"
#include "target/SessionEnd.h"
#include "target/VistalyneMessageProcessor.h"
#include "target/VistalyneProcessMonitor.h"

std::wstring TargetGoneLine(const std::wstring& windowsEndingFor) {
    if (windowsEndingFor.empty()) return L"Vistalyne handle cannot be found, posting quit messsage";
    // The kiosk application closes when Windows tells it to, maybe before the program is told.
    return L"Vistalyne handle cannot be found, Windows is ending the session for " +
           windowsEndingFor + L", closing application";
}

void SessionWatchTick() {
    if (VistalyneProcessMonitor* monitor = CurrentProcessMonitor.get()) {
        if (monitor->IsTargetGone(ElapsedMilliseconds())) {
            WriteLogLine(LogLine() << TargetGoneLine(TheSessionEnd.windowsEndingFor));
            EndSession();
        }
    }
    VistalyneMessageProcessor* processor = CurrentMessageProcessor.get();
    // Once answered, the watch is off for good: the clock need not be read on every tick.
    if (processor != nullptr && !processor->ReplyReceived()) {
        if (IsReplyOverdue(processor->ReplyReceived(), ElapsedMilliseconds(),
                           processor->StartSentTime())) {
            WriteLogLine(LogLine() << "Haven't received response to the start session message, "
                                      "posting quit message");
            EndSession();
        }
    }
}
