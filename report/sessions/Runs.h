// Joins log files into runs of the session handler: one run is one session, and its lines may
// span several files of one folder when the log rotated or a file was taken away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/sessions/RunState.h"

// A file to join, as the caller holds it while the files are joined: a folder may hold 100,000.
struct LogFileInput {
    std::string_view folder;  // as found
    std::string_view name;
    const RunState* state = nullptr;
};

struct LogRun {
    std::string folder;
    RunState state;
    int files = 0;
    // Its log is closed, or a later run started in the folder after its last line (it was cut
    // short); until then it may still be going on.
    bool settled = false;
    // Its files, by their place among those joined, the first one first.
    std::vector<std::uint32_t> inputs;
};

// A file opening with "Starting new UTC Logfile" starts a run. One opening with "Starting next
// UTC logfile" continues, in the same folder, the run whose last file ended with a rotation
// notice at that time; one opening with the missing-file notice continues the open run that
// wrote last before it. A file that continues nothing, or opens with neither, starts a run of
// its own. Files without a readable line belong to no run. The runs come in the order they
// started.
std::vector<LogRun> JoinIntoRuns(const std::vector<LogFileInput>& files);

// A file whose lines are a whole closed session: whatever other files a folder holds, it
// goes on from none and none goes on from it.
bool StandsAlone(const RunState& file);
