// The per-tick watch of a running session: the kiosk application is alive and has answered.
#pragma once

#include <string>

constexpr double kReplyTimeoutMs = 5000.0;

// Strict: reaching the limit exactly is not yet over.
inline bool HasRunOver(double nowMs, double sinceMs, double limitMs) {
    return nowMs - sinceMs > limitMs;
}

inline bool IsReplyOverdue(bool replyReceived, double nowMs, double startSentMs) {
    return !replyReceived && HasRunOver(nowMs, startSentMs, kReplyTimeoutMs);
}

// The liveness check's line when the kiosk application's window is gone: the kiosk gone, or,
// while Windows is ending the desktop session (for windowsEndingFor), a part of that end.
std::wstring TargetGoneLine(const std::wstring& windowsEndingFor);

// Runs on every timer tick: the liveness check first, then the reply watch; either ends the
// session (quit message with 0) when it is over.
void SessionWatchTick();
