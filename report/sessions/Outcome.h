// How a session ended, as the report names it: the first cause its log shows.
#pragma once

#include <optional>

#include "report/reading/Message.h"

// windows-ended: Windows ended the desktop session (a shut-down, restart or log-off, or an
// installer) while the session ran, and the program closed its log.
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
