#include "report/outputs/CsvReport.h"

#include "report/reading/Text.h"

void AppendCsvRow(std::string& out, const Session& s) {
    AppendCsvField(out, s.folder);
    out.push_back(',');
    char time[UtcTime::kTextBytes];
    s.start.WriteText(time);
    out.append(time, sizeof(time)).push_back(',');
    s.end.WriteText(time);
    out.append(time, sizeof(time)).push_back(',');
    AppendNumber(out, s.DurationSeconds());
    out.push_back(',');
    AppendCsvField(out, s.page);
    out.append(",").append(OutcomeName(s.outcome)).push_back(',');
    if (s.exitCode) AppendNumber(out, *s.exitCode);
    out.append(s.cleanShutdown ? ",yes," : ",no,");
    AppendNumber(out, s.files);
    out.push_back(',');
    AppendNumber(out, s.ignoredMessages);
    out.append("\r\n");
}

std::string CsvRow(const Session& s) {
    std::string row;
    AppendCsvRow(row, s);
    return row;
}

std::string CsvText(const std::vector<Session>& sessions) {
    std::string text = std::string(kCsvHeader) + "\r\n";
    for (const Session& s : sessions) AppendCsvRow(text, s);
    return text;
}
