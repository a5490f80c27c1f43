#include "report/reading/Message.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

constexpr char kReceivedPrefix[] = "Received message from vistalyne | ID: ";
constexpr char kMessageSeparator[] = " | Message: ";

}  // namespace

namespace {

// The first " | Message: " after the identifier: found by its bar, the one byte of it that no
// identifier of the program's holds.
size_t SeparatorAt(std::string_view text, size_t from) {
    constexpr std::string_view separator(kMessageSeparator);
    for (size_t bar = text.find('|', from + 1); bar != std::string_view::npos;
         bar = text.find('|', bar + 1)) {
        if (text.compare(bar - 1, separator.size(), separator) == 0) return bar - 1;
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
            } else if (text == "Received sessionend message, closing application") {
                kind = MessageKind::kSessionEnd;
            } else if (text == "Received WM_DESTROY Message") {
                kind = MessageKind::kDestroyed;
            } else if (StartsWith(
                           text,
                           "Received WM_ENDSESSION Message, Windows is ending the session for ")) {
                kind = MessageKind::kWindowsEnded;
            }
            return;
        case 'H':
            if (text ==
                "Haven't received response to the start session message, posting quit message") {
                kind = MessageKind::kNoReply;
            }
            return;
        case 'V':
            if (text == "Vistalyne handle cannot be found, posting quit messsage") {
                kind = MessageKind::kKioskGone;
            }
            return;
        case 'F':
            if (StartsWith(text, "Failed to find the vistalyne window handle ")) {
                kind = MessageKind::kNotFound;
            } else if (text == "Failed to send session start to vistalyne, closing application.") {
                kind = MessageKind::kSendFailed;
            }
            return;
        case 'S':
            if (text == "Shutting Down Vistalyne Session Handler")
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
        if (text == "Starting new file from missing previous (log file copied out)") {
            kind = MessageKind::kMissingNotice;
        }
    } else if (code == 306) {
        // The writer folds the two blanks after "File." into one; either is accepted.
        if (StartsWith(text, "New Day, Creating New Log File.") ||
            StartsWith(text, "Log file too big, Creating New Log File.")) {
            kind = MessageKind::kRotationNotice;
        }
        if (text == "LogFile Destroy Method Called. Shutting down log file") {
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
    if (received.identifier != "100") return true;
    return received.value != "sessionend" && received.value != "sessionactive";
}
