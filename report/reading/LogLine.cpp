#include "report/reading/LogLine.h"

#include <algorithm>
#include <cstring>

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = static_cast<int>(year - era * 400);
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

UtcTime UtcTime::FromCivil(int year, int month, int day, int hour, int minute, int second) {
    return UtcTime{DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second};
}

std::int64_t UtcTime::SecondOfDay() const {
    const std::int64_t of = seconds % 86400;
    return of < 0 ? of + 86400 : of;
}

void UtcTime::WriteText(char* out) const {
    // The inverse of DaysFromCivil, for days since 1970 of the proleptic Gregorian calendar.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t secondOfDay = seconds - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<int>(days - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // Years of four digits: the logs' two-digit years are 2000 to 2099.
    const auto year =
        static_cast<int>((yearOfEra + era * 400 + (month <= 2)) % 10000 + 10000) % 10000;
    const auto two = [](char* at, int value) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    two(out, year / 100);
    two(out + 2, year % 100);
    out[4] = '-';
    two(out + 5, month);
    out[7] = '-';
    two(out + 8, day);
    out[10] = ' ';
    two(out + 11, static_cast<int>(secondOfDay / 3600));
    out[13] = ':';
    two(out + 14, static_cast<int>(secondOfDay / 60 % 60));
    out[16] = ':';
    two(out + 17, static_cast<int>(secondOfDay % 60));
}

std::string UtcTime::Text() const {
    char text[kTextBytes];
    WriteText(text);
    return std::string(text, kTextBytes);
}

std::string UtcTime::DateText() const {
    char text[kTextBytes];
    WriteText(text);
    return std::string(text, 10);
}

std::optional<LogLineView> ParseLogLineView(std::string_view line, DayOfLastDate& last) {
    // yymmdd|hhmmss|ccc| at the front, "|" at the end; the text may hold anything else.
    if (line.size() < 19 || line[6] != '|' || line[13] != '|' || line[17] != '|' ||
        line.back() != '|') {
        return std::nullopt;
    }
    // Eight bytes at a time (every system the report is built for keeps the first byte lowest):
    // "yymmdd|h" and "hhmmss|c", the bar in each taken for a digit, and the code's last two.
    std::uint64_t dateWord, timeWord;
    std::memcpy(&dateWord, line.data(), 8);
    std::memcpy(&timeWord, line.data() + 7, 8);
    constexpr std::uint64_t kBar = 0xFFull << 48, kZeros = 0x3030303030303030ull;
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kSix = 0x0606060606060606ull;
    dateWord = (dateWord & ~kBar) | (kZeros & kBar);
    timeWord = (timeWord & ~kBar) | (kZeros & kBar);
    // Every byte 0x30 to 0x39: its high half 3, and still 3 with 6 added to its low half.
    const auto allDigits = [](std::uint64_t word) {
        return (word & kHigh) == kZeros && ((word + kSix) & kHigh) == kZeros;
    };
    const unsigned c1 = static_cast<unsigned char>(line[15]) - unsigned('0');
    const unsigned c2 = static_cast<unsigned char>(line[16]) - unsigned('0');
    if (!allDigits(dateWord) || !allDigits(timeWord) || c1 > 9 || c2 > 9) return std::nullopt;
    dateWord -= kZeros;
    timeWord -= kZeros;
    // Each even byte and the one after it make a number of two digits, in the even byte.
    const std::uint64_t datePairs = dateWord * 10 + (dateWord >> 8);
    const std::uint64_t timePairs = timeWord * 10 + (timeWord >> 8);
    const int date = static_cast<int>((datePairs & 0xFF) * 10000 + (datePairs >> 16 & 0xFF) * 100 +
                                      (datePairs >> 32 & 0xFF));
    const int hour = static_cast<int>(timePairs & 0xFF);
    const int minute = static_cast<int>(timePairs >> 16 & 0xFF);
    const int second = static_cast<int>(timePairs >> 32 & 0xFF);
    const unsigned c0 = static_cast<unsigned>(timeWord >> 56);
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (date != last.date) {
        const int year = 2000 + date / 10000, month = date / 100 % 100, day = date % 100;
        if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
            return std::nullopt;
        }
        last.date = date;
        last.days = DaysFromCivil(year, month, day);
    }
    LogLineView parsed;
    parsed.time = UtcTime::FromSeconds(last.days * 86400 + hour * 3600 + minute * 60 + second);
    parsed.code = static_cast<int>(c0 * 100 + c1 * 10 + c2);
    // Of a long line (a kiosk's message of any length) its head tells all that matters.
    parsed.text = line.substr(18, std::min(line.size() - 19, kLogLineHeadBytes - 18));
    return parsed;
}

std::optional<LogLineView> ParseLogLineView(std::string_view line) {
    DayOfLastDate none;
    return ParseLogLineView(line, none);
}

std::optional<LogLine> ParseLogLine(const std::string& line) {
    const auto view = ParseLogLineView(line);
    if (!view) return std::nullopt;
    return LogLine{view->time, view->code, std::string(view->text)};
}

ParsedFile ParseLogFile(const std::string& bytes) {
    ParsedFile file;
    file.unreadable = ForEachLogLine(bytes, [&file](const LogLineView& line) {
        file.lines.push_back({line.time, line.code, std::string(line.text)});
    });
    return file;
}
