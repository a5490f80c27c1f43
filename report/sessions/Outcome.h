// How a session ended, as the report names it: the first cause its log shows.
#pragma once

#include <optional>

#include "report/reading/Message.h"

// windows-ended: Windows ended the desktop session (a shut-down, restart or log-off, or an
// installer) while the session ran: its log says so, whatever follows (the kiosk application
// closing first is part of it). Clean when the program closed its log, unclean when Windows
// ended the program before.
enum class Outcome {
    kEnded,
    kNoReply,
    kKioskGone,
    kClosed,
    kNotFound,
    kSendFailed,
    kWindowsEnded,
    kUnknown
};
constexpr int kOutcomeCount = 8;

const char* OutcomeName(Outcome outcome);  // "ended", "no-reply", ... as the CSV writes them

// The outcome a line of this kind decides, if it is a cause at all.
std::optional<Outcome> CauseOf(MessageKind kind);
