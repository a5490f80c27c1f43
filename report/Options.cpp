#include "report/Options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// More threads than this would only wait on one another and the disk.
constexpr unsigned long kJobsAtMost = 1024;

// A grace of more than a week would hold a session for longer than any copier takes.
constexpr unsigned long long kGraceSecondsAtMost = 7 * 24 * 3600;

// A whole number up to atMost, written in decimal digits only; nothing for anything else.
std::optional<unsigned long long> NumberOf(const std::string& text, unsigned long long atMost) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || number > atMost) return {};
    return number;
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& arguments, Options& options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-h" and "/?" are what a Windows user types first: never taken for a folder's name.
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
            return "";
        }
        if (argument == "--version") {
            options.version = true;
            return "";
        }
        std::string* path = argument == "--csv"          ? &options.csv
                            : argument == "--jsonl"      ? &options.jsonl
                            : argument == "--kiosks-csv" ? &options.kiosksCsv
                            : argument == "--prom"       ? &options.prom
                            : argument == "--html"       ? &options.html
                            : argument == "--state"      ? &options.state
                                                         : nullptr;
        const bool isTime = argument == "--since" || argument == "--until";
        if (argument == "--kiosk-logs") {
            options.kioskLogs = true;
            continue;
        }
        if (path == nullptr && !isTime && argument != "--jobs" && argument != "--grace") {
            if (argument.rfind("--", 0) == 0) return "unknown option " + argument;
            options.sources.push_back(argument);
            continue;
        }
        if (i + 1 >= arguments.size()) return argument + " needs a value";
        const std::string& value = arguments[++i];
        if (path != nullptr) {
            *path = value;
        } else if (argument == "--jobs") {
            const auto jobs = NumberOf(value, kJobsAtMost);
            options.jobs = jobs ? static_cast<unsigned>(*jobs) : 0;
            if (options.jobs == 0) {
                return "--jobs " + value + ": not a number of threads from 1 to " +
                       std::to_string(kJobsAtMost);
            }
        } else if (argument == "--grace") {
            const auto grace = NumberOf(value, kGraceSecondsAtMost);
            if (!grace) {
                return "--grace " + value + ": not a number of seconds from 0 to " +
                       std::to_string(kGraceSecondsAtMost);
            }
            options.graceSeconds = static_cast<std::int64_t>(*grace);
        } else {
            const auto time = ParseUtcTime(value);
            if (!time) {
                return argument + " " + value +
                       ": not a UTC time of the form YYYY-MM-DD or \"YYYY-MM-DD hh:mm:ss\"";
            }
            (argument == "--since" ? options.period.since : options.period.until) = time;
        }
    }
    if (options.state.empty() && !options.prom.empty() && options.prom != "-") {
        options.state = options.prom + ".state";
    }
    // An output written over the state would lose the count.
    const auto spelled = [](const std::string& path) {
        return std::filesystem::path(path).lexically_normal();
    };
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--csv", &options.csv},
        {"--jsonl", &options.jsonl},
        {"--kiosks-csv", &options.kiosksCsv},
        {"--prom", &options.prom},
        {"--html", &options.html}};
    for (const auto& [name, path] : outputs) {
        if (!options.state.empty() && !path->empty() && spelled(*path) == spelled(options.state)) {
            return std::string(name) + " " + *path + ": the file the count is kept in";
        }
    }
    return options.sources.empty() && !options.kioskLogs ? "no log folder or file named" : "";
}
