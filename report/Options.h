// The log report's command line: what to read, what to write, and how many threads may read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/sessions/Period.h"

// A copier that brings a kiosk's files in the order they were written brings them within minutes.
constexpr std::int64_t kGraceSecondsByDefault = 300;

struct Options {
    std::string csv, jsonl, kiosksCsv, prom, html;
    std::string state;  // the count kept between runs; beside the metrics when they are asked for
    Period period;
    unsigned jobs = 0;  // threads that read at most; 0: one per core
    // How long a run of a kept count that lacks a file (its log rotated, or a file taken away)
    // waits for it before it settles as it stands.
    std::int64_t graceSeconds = kGraceSecondsByDefault;
    std::vector<std::string> sources;
    bool kioskLogs = false;  // also this kiosk's own log folder, found as the handler finds it
    bool help = false;     // --help, -h or /?: the usage, and nothing read
    bool version = false;  // --version
};

// Fills options from the arguments after the program's name. Returns the reason they are not
// a command line of the report, or nothing. Asked for help or the version, it reads no further.
std::string ParseOptions(const std::vector<std::string>& arguments, Options& options);
