#include "report/outputs/JsonLines.h"

#include "report/reading/Text.h"

namespace {

void AppendJsonTime(std::string& out, const UtcTime& time) {
    char text[UtcTime::kTextBytes];
    time.WriteText(text);
    text[10] = 'T';
    out.push_back('"');
    out.append(text, sizeof(text)).append("Z\"");
}

}  // namespace

void AppendJsonLine(std::string& out, const Session& s) {
    out.append("{\"folder\":");
    AppendJsonString(out, s.folder);
    out.append(",\"start_utc\":");
    AppendJsonTime(out, s.start);
    out.append(",\"end_utc\":");
    AppendJsonTime(out, s.end);
    out.append(",\"duration_s\":");
    AppendNumber(out, s.DurationSeconds());
    out.append(",\"page\":");
    AppendJsonString(out, s.page);
    out.append(",\"outcome\":\"").append(OutcomeName(s.outcome)).append("\",\"exit_code\":");
    if (s.exitCode) {
        AppendNumber(out, *s.exitCode);
    } else {
        out.append("null");
    }
    out.append(s.cleanShutdown ? ",\"clean_shutdown\":true" : ",\"clean_shutdown\":false");
    out.append(",\"files\":");
    AppendNumber(out, s.files);
    out.append(",\"ignored_messages\":");
    AppendNumber(out, s.ignoredMessages);
    out.append("}\n");
}

std::string JsonLine(const Session& s) {
    std::string line;
    AppendJsonLine(line, s);
    return line;
}
