// Reads one kiosk's folder of log files into its sessions: the unit of work that the report
// spreads over the cores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/reading/LogSource.h"
#include "report/sessions/ReadCounts.h"
#include "report/sessions/Session.h"
#include "report/state/KeptCount.h"

struct FolderRead {
    std::string folder;             // as found: the system's bytes (UTF-8 on Windows)
    std::string label;              // its name in every output (FolderLabel)
    std::vector<Session> sessions;  // by start
    ReadCounts counts;
    std::uint64_t bytes = 0;
    // With a kept count: what the run changes in it (the sessions settled since the last run
    // among them), the sessions still open or waiting for a late file, and the log files opened.
    std::optional<FolderChanges> changes;
    std::int64_t waiting = 0;
    std::int64_t filesOpened = 0;
    std::vector<std::string> notes;  // what to say on standard error
    std::string failure;             // why the folder could not be read: nothing else here counts
    // The log files that could not be opened or read: each one's path, and why.
    std::vector<std::string> unreadable;
};

// Every file taken in line by line, only its run's state kept, and every session counted: the
// read of a run without a state. The buffer is the caller's, reused from file to file.
FolderRead ReadLogFolder(const LogFolder& folder, std::string& buffer);
