#include "report/reading/Message.h"

#include <cstring>

namespace {

// Comparisons with a wording of a size known here: the compiler makes each a few loads.
template <size_t N>
bool StartsWith(std::string_view text, const char (&wording)[N]) {
    return text.size() >= N - 1 && std::memcmp(text.data(), wording, N - 1) == 0;
}

template <size_t N>
bool Is(std::string_view text, const char (&wording)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), wording, N - 1) == 0;
}

constexpr char kReceivedPrefix[] = "Received message from vistalyne | ID: ";
constexpr char kMessageSeparator[] = " | Message: ";

// The first " | Message: " after the identifier: found by its bar, the one byte of it that no
// identifier of the program's holds.
size_t SeparatorAt(std::string_view text, size_t from) {
    for (size_t bar = text.find('|', from + 1); bar != std::string_view::npos;
         bar = text.find('|', bar + 1)) {
        if (StartsWith(text.substr(bar - 1), kMessageSeparator)) return bar - 1;
    }
    return std::string_view::npos;
}

// A line of the program's own (code 999), told first by its first byte: most of a session's
// lines are one of a few, and a kiosk's chatter is all one kind.
void RecogniseProgramLine(std::string_view text, Message& message) {
    MessageKind& kind = message.kind;
    switch (text.empty() ? '\0' : text.front()) {
        case '[':
            if (text.size() >= 3 && text.back() == ']') {
                const size_t comma = text.find(',');
                if (comma != std::string_view::npos) {
                    kind = MessageKind::kCommandLinePair;
                    message.key = text.substr(1, comma - 1);
                    message.value = text.substr(comma + 1, text.size() - comma - 2);
                }
            }
            return;
        case 'R':
            if (StartsWith(text, kReceivedPrefix)) {
                const size_t idStart = sizeof(kReceivedPrefix) - 1;
                const size_t separator = SeparatorAt(text, idStart);
                if (separator != std::string_view::npos) {
                    kind = MessageKind::kReceived;
                    message.identifier = text.substr(idStart, separator - idStart);
                    message.value = text.substr(separator + sizeof(kMessageSeparator) - 1);
                }
            } else if (Is(text, "Received sessionend message, closing application")) {
                kind = MessageKind::kSessionEnd;
            } else if (Is(text, "Received WM_DESTROY Message")) {
                kind = MessageKind::kDestroyed;
            } else if (StartsWith(
                           text,
                           "Received WM_ENDSESSION Message, Windows is ending the session for ") ||
                       StartsWith(text,
                                  "Received WM_QUERYENDSESSION Message, Windows is ending the "
                                  "session for ")) {
                kind = MessageKind::kWindowsEnded;
            }
            return;
        case 'H':
            if (Is(text,
                   "Haven't received response to the start session message, posting quit "
                   "message")) {
                kind = MessageKind::kNoReply;
            }
            return;
        case 'V':
            if (Is(text, "Vistalyne handle cannot be found, posting quit messsage")) {
                kind = MessageKind::kKioskGone;
            } else if (StartsWith(text,
                                  "Vistalyne handle cannot be found, Windows is ending the "
                                  "session for ")) {
                kind = MessageKind::kWindowsEnded;
            }
            return;
        case 'F':
            if (StartsWith(text, "Failed to find the vistalyne window handle ")) {
                kind = MessageKind::kNotFound;
            } else if (Is(text,
                          "Failed to send session start to vistalyne, closing application.")) {
                kind = MessageKind::kSendFailed;
            }
            return;
        case 'S':
            if (Is(text, "Shutting Down Vistalyne Session Handler"))
                kind = MessageKind::kShuttingDown;
            return;
        default:
            return;
    }
}

}  // namespace

Message RecogniseMessage(int code, std::string_view text) {
    Message message;
    MessageKind& kind = message.kind;
    if (code == 999) {
        RecogniseProgramLine(text, message);
    } else if (code == 305) {
        if (StartsWith(text, "Starting new UTC Logfile")) kind = MessageKind::kBannerNew;
        if (StartsWith(text, "Starting next UTC logfile")) kind = MessageKind::kBannerNext;
        if (Is(text, "Starting new file from missing previous (log file copied out)")) {
            kind = MessageKind::kMissingNotice;
        }
    } else if (code == 306) {
        // The writer folds the two blanks after "File." into one; either is accepted.
        if (StartsWith(text, "New Day, Creating New Log File.") ||
            StartsWith(text, "Log file too big, Creating New Log File.")) {
            kind = MessageKind::kRotationNotice;
        }
        if (Is(text, "LogFile Destroy Method Called. Shutting down log file")) {
            kind = MessageKind::kClosing;
        }
    } else if (code == 307) {
        if (StartsWith(text, "Logfile class destroyed by LogFileManager")) {
            kind = MessageKind::kExitWarning;
        }
    }
    return message;
}

bool IsIgnoredReceipt(const Message& received) {
    if (received.kind != MessageKind::kReceived) return false;
    if (!Is(received.identifier, "100")) return true;
    return !Is(received.value, "sessionend") && !Is(received.value, "sessionactive");
}
