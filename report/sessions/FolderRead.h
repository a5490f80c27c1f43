// Reads one kiosk's folder of log files into its sessions: the unit of work that the report
// spreads over the cores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/state/CountState.h"
#include "report/sessions/ReadCounts.h"
#include "report/reading/LogSource.h"
#include "report/sessions/Session.h"

struct FolderRead {
    std::string folder;             // as found, made valid UTF-8 for every output
    std::vector<Session> sessions;  // by start
    ReadCounts counts;
    std::uint64_t bytes = 0;
    // The folder's count after this run, the sessions settled since the last run (counted, or
    // taken as seen by a new count), the log files opened, whether the count changed, and what
    // to say on standard error.
    std::optional<FolderCount> count;
    std::vector<Session> settled;  // only when asked for; settledCount counts them in any case
    int settledCount = 0;
    int filesOpened = 0;
    bool changed = false;
    std::vector<std::string> notes;
    std::string failure;  // why the folder could not be read: nothing else here counts
};

// Every file taken in line by line, only its run's state kept, and every session counted: the
// read of a run without a state. The buffer is the caller's, reused from file to file.
FolderRead ReadLogFolder(const LogFolder& folder, std::string& buffer);
