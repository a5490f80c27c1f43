// One line of a session handler log file, parsed: "yymmdd|hhmmss|ccc|text|" in UTC.
#pragma once

#include <cstdint>
#include <cstring>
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
    static constexpr size_t kTextBytes = 19;
    void WriteText(char* out) const;  // Text()'s bytes, into out, without a terminating NUL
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

// The day a line's date stands for, kept from the line before: the lines of a file share a few
// dates, and each would cost a calendar's sums.
struct DayOfLastDate {
    int date = -1;  // yymmdd as a number
    std::int64_t days = 0;
};

// A whole line without its CR LF, its text cut to what kLogLineHeadBytes holds; nothing for
// anything else (torn, garbled, another format).
std::optional<LogLineView> ParseLogLineView(std::string_view line, DayOfLastDate& last);
std::optional<LogLineView> ParseLogLineView(std::string_view line);
std::optional<LogLine> ParseLogLine(const std::string& line);

// Calls take(line) for each whole line of a file's bytes, in order, and returns how many
// pieces could not be read (a line cut short at the end of the file counts as one).
template <typename Take>
int ForEachLogLine(std::string_view bytes, Take&& take) {
    int unreadable = 0;
    DayOfLastDate day;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* start = begin;
    while (start < end) {
        // A line ends at LF after CR: one scan for the LF a line, its CR looked at beside it.
        const char* lineEnd = start;
        const char* found = nullptr;
        while ((found = static_cast<const char*>(
                    std::memchr(lineEnd, '\n', static_cast<size_t>(end - lineEnd)))) != nullptr &&
               (found == start || found[-1] != '\r')) {
            lineEnd = found + 1;
        }
        const char* const stop = found != nullptr ? found - 1 : end;
        if (stop > start) {
            const auto line = ParseLogLineView(std::string_view(start, stop - start), day);
            if (line) {
                take(*line);
            } else {
                ++unreadable;
            }
        }
        start = found != nullptr ? found + 1 : end;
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
