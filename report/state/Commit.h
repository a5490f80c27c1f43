// The end of a run that keeps a count: the state first, then the JSON Lines it names, then the
// state again without them. A run killed or failing at any step leaves the old state, or a
// state whose pending lines the next run finishes: never a line twice, never one lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "report/outputs/OutputFile.h"
#include "report/state/CountState.h"

// The file system as the commit sees it, one step each: a test makes any of them fail.
struct CommitSteps {
    // The run's lines, written beside the JSON Lines, to disk.
    std::function<bool(std::string& why)> finishLines;
    // The size of the run's lines, and of the JSON Lines before them.
    std::function<std::optional<std::uint64_t>()> linesSize;
    std::function<std::optional<std::uint64_t>()> fileSize;
    std::function<bool(const CountState&, std::string& why)> saveState;
    std::function<bool(const PendingLines&, std::string& why)> appendLines;
};

struct Committed {
    bool written = false;     // the state and the lines are where they belong
    bool linesNamed = false;  // the state names the run's lines: they stay for the next run
    std::string why;          // what failed, or a loss to report
};

// Commits next: with appendsLines the run's lines are appended as above; a state is written
// only when saves (a run with nothing new writes none) or there are lines.
Committed CommitCount(CountState& next, bool appendsLines, bool saves, const CommitSteps& steps);

// The steps on the files themselves: the state at statePath, the JSON Lines at jsonl, the run's
// lines in pending.
CommitSteps FileCommitSteps(const std::string& statePath, const std::string& jsonl,
                            OutputFile& pending);
