// One line of a session handler log file, parsed: "yymmdd|hhmmss|ccc|text|" in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A UTC moment to the second, comparable and printable. Kept as one number, seconds since
// 1970: every line of a log has one, and runs are ordered and joined by them.
struct UtcTime {
    std::int64_t seconds = 0;

    static UtcTime FromSeconds(std::int64_t seconds) { return UtcTime{seconds}; }
    // The moment of a date and time of the proleptic Gregorian calendar (a second of 60 is the
    // next minute's first).
    static UtcTime FromCivil(int year, int month, int day, int hour, int minute, int second);
    std::int64_t Seconds() const { return seconds; }
    std::int64_t SecondOfDay() const;
    std::string Text() const;      // "YYYY-MM-DD hh:mm:ss"
    std::string DateText() const;  // "YYYY-MM-DD"
    bool operator<(const UtcTime& other) const { return seconds < other.seconds; }
    bool operator==(const UtcTime& other) const { return seconds == other.seconds; }
};

struct LogLine {
    UtcTime time;
    int code = 0;
    std::string text;  // the bytes between the code field and the closing "|"
};

// A line parsed in place: its text is a view into the bytes it was read from.
struct LogLineView {
    UtcTime time;
    int code = 0;
    std::string_view text;
};

// Longer than any line the session handler writes of its own (its longest, a command line of
// 32,767 characters, is at most 64 KiB in a double-byte code page); a kiosk's message may be
// longer, and is logged whole: such a line is read by its head.
constexpr size_t kLogLineBytesAtMost = 256 * 1024;
// Of a longer line, this much is kept: its stamp, code and the start of its text.
constexpr size_t kLogLineHeadBytes = 64 * 1024;

// A whole line without its CR LF, its text cut to what kLogLineHeadBytes holds; nothing for
// anything else (torn, garbled, another format).
std::optional<LogLineView> ParseLogLineView(std::string_view line);
std::optional<LogLine> ParseLogLine(const std::string& line);

// Calls take(line) for each whole line of a file's bytes, in order, and returns how many
// pieces could not be read (a line cut short at the end of the file counts as one).
template <typename Take>
int ForEachLogLine(std::string_view bytes, Take&& take) {
    int unreadable = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        const bool cutShort = end == std::string_view::npos;
        if (cutShort) end = bytes.size();
        if (end > start) {
            if (const auto line = ParseLogLineView(bytes.substr(start, end - start))) {
                take(*line);
            } else {
                ++unreadable;
            }
        }
        start = cutShort ? end : end + 2;
    }
    return unreadable;
}

// The lines of a file's bytes: whole lines parsed, and how many pieces could not be read (a
// line cut short at the end of the file counts as one).
struct ParsedFile {
    std::vector<LogLine> lines;
    int unreadable = 0;
};
ParsedFile ParseLogFile(const std::string& bytes);
