#include "report/reading/LogLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "report/reading/Message.h"
#include "report/reading/Text.h"

TEST(ParseLogLine, ReadsTheStampTheCodeAndTheTextWithItsSeparators) {
    const auto line = ParseLogLine("261207|121954|999|a | b|");
    ASSERT_TRUE(line);
    EXPECT_EQ("2026-12-07 12:19:54", line->time.Text());
    EXPECT_EQ(999, line->code);
    EXPECT_EQ("a | b", line->text);
    EXPECT_EQ("", ParseLogLine("261207|121954|305||")->text);
}

TEST(ParseLogLine, RefusesWhatIsNotAWholeLine) {
    EXPECT_FALSE(ParseLogLine("261207|121954|999|no closing bar"));
    EXPECT_FALSE(ParseLogLine("261207|121954|99261207|121954|999|glued|"));  // a torn line
    EXPECT_FALSE(ParseLogLine("261307|121954|999|month 13|"));
    EXPECT_FALSE(ParseLogLine("260230|121954|999|30 February|"));
    EXPECT_TRUE(ParseLogLine("240229|235959|999|a leap day|"));
    EXPECT_FALSE(ParseLogLine("2612x7|121954|999|x|"));
    EXPECT_FALSE(ParseLogLine(""));
}

// The stamp as a plain reading takes it, a digit at a time: what the word-wide reading must match.
std::optional<std::pair<std::int64_t, int>> ReadPlainly(const std::string& line) {
    if (line.size() < 19 || line[6] != '|' || line[13] != '|' || line[17] != '|' ||
        line.back() != '|') {
        return std::nullopt;
    }
    int field[9];
    const int at[9] = {0, 2, 4, 7, 9, 11, 14, 15, 16};
    for (int i = 0; i < 9; ++i) {
        const int width = i < 6 ? 2 : 1;
        field[i] = 0;
        for (int k = 0; k < width; ++k) {
            const char c = line[at[i] + k];
            if (c < '0' || c > '9') return std::nullopt;
            field[i] = field[i] * 10 + (c - '0');
        }
    }
    const int year = 2000 + field[0], month = field[1], day = field[2];
    const int days[] = {31, (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28,
                        31, 30,
                        31, 30,
                        31, 31,
                        30, 31,
                        30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || field[3] > 23 ||
        field[4] > 59 || field[5] > 60) {
        return std::nullopt;
    }
    const std::int64_t seconds =
        UtcTime::FromCivil(year, month, day, field[3], field[4], field[5]).Seconds();
    return std::make_pair(seconds, field[6] * 100 + field[7] * 10 + field[8]);
}

// Every byte of the stamp, each of its 256 values, on lines read one after another as a file's
// are (the day of the line before kept).
TEST(ParseLogLine, ReadsEachByteOfTheStampAsAPlainReadingDoes) {
    const std::string base = "240229|235960|999|x|";
    DayOfLastDate day;
    for (size_t position = 0; position < base.size(); ++position) {
        for (int value = 0; value < 256; ++value) {
            std::string line = base;
            line[position] = static_cast<char>(value);
            const auto expected = ReadPlainly(line);
            const auto parsed = ParseLogLineView(line, day);
            ASSERT_EQ(expected.has_value(), parsed.has_value()) << line;
            if (!parsed) continue;
            EXPECT_EQ(expected->first, parsed->time.Seconds()) << line;
            EXPECT_EQ(expected->second, parsed->code) << line;
        }
    }
    for (size_t length = 0; length < base.size(); ++length) {
        EXPECT_FALSE(ParseLogLineView(base.substr(0, length), day)) << length;
    }
}

TEST(ParseLogFile, CountsEveryPieceItCannotRead) {
    const ParsedFile file = ParseLogFile(
        "261207|121954|305|Starting new UTC Logfile|\r\n"
        "\x89PNG garbage\r\n"
        "261207|121955|999|fine|\r\n"
        "261207|121955|999|cut sho");  // the power went
    ASSERT_EQ(2u, file.lines.size());
    EXPECT_EQ("fine", file.lines[1].text);
    EXPECT_EQ(2, file.unreadable);
    EXPECT_EQ(0, ParseLogFile("").unreadable);
}

TEST(UtcTime, OrdersAcrossMonthsYearsAndLeapDays) {
    const UtcTime lastOf2024 = UtcTime::FromCivil(2024, 12, 31, 23, 59, 59);
    const UtcTime firstOf2025 = UtcTime::FromCivil(2025, 1, 1, 0, 0, 0);
    EXPECT_EQ(1, firstOf2025.Seconds() - lastOf2024.Seconds());
    EXPECT_EQ(86400, UtcTime::FromCivil(2024, 3, 1, 0, 0, 0).Seconds() -
                         UtcTime::FromCivil(2024, 2, 29, 0, 0, 0).Seconds());
    EXPECT_EQ(0, UtcTime::FromCivil(1970, 1, 1, 0, 0, 0).Seconds());
    // And back, across leap days and centuries.
    EXPECT_EQ("2024-02-29 23:59:59",
              UtcTime::FromSeconds(lastOf2024.Seconds() - 306 * 86400).Text());
    for (const std::int64_t seconds : {0LL, 951782400LL, 4107542399LL, 1796688000LL + 86399}) {
        EXPECT_EQ(seconds, UtcTime::FromSeconds(seconds).Seconds());
    }
}

TEST(RecogniseMessage, KnowsTheProgramsOwnWordingExactly) {
    EXPECT_EQ(
        MessageKind::kKioskGone,
        RecogniseMessage(999, "Vistalyne handle cannot be found, posting quit messsage").kind);
    EXPECT_EQ(MessageKind::kOther,
              RecogniseMessage(999, "Vistalyne handle cannot be found, posting quit message").kind);
    EXPECT_EQ(
        MessageKind::kRotationNotice,
        RecogniseMessage(306, "New Day, Creating New Log File. Shutting down this log file").kind);
    EXPECT_EQ(MessageKind::kOther,  // the right words with the wrong code are someone else's
              RecogniseMessage(999, "LogFile Destroy Method Called. Shutting down log file").kind);
    // Windows ending the session, however the program learnt it; an installer kept out is not.
    for (const char* windows :
         {"Received WM_QUERYENDSESSION Message, Windows is ending the session for a log-off, "
          "agreeing to close",
          "Received WM_ENDSESSION Message, Windows is ending the session for an installer, "
          "closing application",
          "Vistalyne handle cannot be found, Windows is ending the session for a shut-down or "
          "restart, forced, closing application"}) {
        EXPECT_EQ(MessageKind::kWindowsEnded, RecogniseMessage(999, windows).kind) << windows;
    }
    for (const char* other :
         {"Received WM_QUERYENDSESSION Message from an installer, keeping the session",
          "Received WM_QUERYENDSESSION Message Windows is ending the session for a log-off",
          "Vistalyne handle cannot be found,Windows is ending the session for a log-off"}) {
        EXPECT_EQ(MessageKind::kOther, RecogniseMessage(999, other).kind) << other;
    }
    const Message pair = RecogniseMessage(999, "[PageName,a,b=c]");
    EXPECT_EQ(MessageKind::kCommandLinePair, pair.kind);
    EXPECT_EQ("PageName", pair.key);
    EXPECT_EQ("a,b=c", pair.value);
}

TEST(RecogniseMessage, AReceiptChangesNothingUnlessItIsOneOfTheTwoRepliesWithId100) {
    auto receipt = [](const std::string& id, const std::string& text) {
        return RecogniseMessage(
            999, "Received message from vistalyne | ID: " + id + " | Message: " + text);
    };
    EXPECT_FALSE(IsIgnoredReceipt(receipt("100", "sessionend")));
    EXPECT_FALSE(IsIgnoredReceipt(receipt("100", "sessionactive")));
    EXPECT_TRUE(IsIgnoredReceipt(receipt("101", "sessionend")));
    EXPECT_TRUE(IsIgnoredReceipt(receipt("100", "sessionend ")));
    EXPECT_TRUE(IsIgnoredReceipt(receipt("100", "a | Message: b")));
    EXPECT_EQ("a | Message: b", receipt("100", "a | Message: b").value);
}

TEST(Text, AnsiBytesBecomeUtf8AndUndefinedOnesTheReplacementMark) {
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC", AnsiToUtf8("caf\xE9 \x80"));
    EXPECT_EQ("\xEF\xBF\xBD", AnsiToUtf8("\x81"));
    EXPECT_EQ("a,\"b\"\"c\",\"d\r\ne\"",
              CsvField("a") + "," + CsvField("b\"c") + "," + CsvField("d\r\ne"));
    EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;&amp;&#39;\xEF\xBF\xBD&#10;\xEF\xBF\xBD",
              HtmlEscaped("<a href=\"x\">&'\x01\n\r"));
}

// Folder names are bytes on some systems; the JSON and the metrics must stay UTF-8.
TEST(Text, AnyBytesBecomeValidUtf8AndJsonStrings) {
    const std::pair<std::string, std::string> kCases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"caf\xE9!", "caf\xEF\xBF\xBD!"},                          // a lone Windows-1252 byte
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    };
    for (const auto& c : kCases) EXPECT_EQ(c.second, ValidUtf8(c.first)) << c.first;
    EXPECT_EQ("\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001b\xEF\xBF\xBD\"",
              JsonString("a\"b\\c\n\r\t\x01\x1B\xFF"));
}

// Every output keys a kiosk by its label: two folders must never share one.
TEST(Text, FolderLabelsKeepEachNameApart) {
    const std::pair<std::string, std::string> kCases[] = {
        {"C:\\Kiosks\\caf\xC3\xA9", "C:\\Kiosks\\caf\xC3\xA9"},  // valid: as it is
        {"C:\\Kiosks\\caf\xE9", "C:\\\\Kiosks\\\\caf\\xE9"},     // a byte: escaped
        {"C:\\Kiosks\\caf\\xE9", "C:\\\\Kiosks\\\\caf\\\\xE9"},  // looks escaped
        {"C:\\x1\\uD80", "C:\\x1\\uD80"},                        // too short to look so
        {"\\xe9", "\\xe9"},                                      // small letters never do
        {"k\xED\xA0\x80", "k\\uD800"},                           // a lone surrogate
    };
    for (const auto& c : kCases) EXPECT_EQ(c.second, FolderLabel(c.first)) << c.first;

    // All names up to five bytes from the bytes that matter: no label twice, none invalid.
    const char kBytes[] = {'\\', 'x', 'u', 'D', '8', 'E', '9', '\xE9', '\xED', '\xA0', '\x80'};
    std::set<std::string> labels;
    size_t names = 0;
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> next;
        for (const auto& name : level) {
            for (const char b : kBytes) next.push_back(name + b);
        }
        for (const auto& name : next) {
            const std::string label = FolderLabel(name);
            ASSERT_EQ(label, ValidUtf8(label)) << name;
            labels.insert(label);
        }
        names += next.size();
        level = std::move(next);
    }
    EXPECT_EQ(names, labels.size());
}
