// The end of a run that keeps a count: its transaction, naming the JSON Lines it will append;
// then the lines; then a second transaction that no longer names them. A run killed or failing
// at any step leaves the old state, or a state whose pending lines the next run finishes: never
// a line twice, never one lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "report/outputs/OutputFile.h"
#include "report/state/StateStore.h"

// The file system and the database as the commit sees them, one step each: a test makes any of
// them fail.
struct CommitSteps {
    // The run's lines, written beside the JSON Lines, to disk.
    std::function<bool(std::string& why)> finishLines;
    // The size of the run's lines, and of the JSON Lines before them.
    std::function<std::optional<std::uint64_t>()> linesSize;
    std::function<std::optional<std::uint64_t>()> fileSize;
    // Names the lines (or none) in the run's transaction and commits it.
    std::function<bool(const std::optional<PendingLines>&, std::string& why)> commit;
    std::function<bool(const PendingLines&, std::string& why)> appendLines;
    // A transaction of its own that names no lines any more.
    std::function<bool(std::string& why)> clearLines;
};

struct Committed {
    bool written = false;     // the state and the lines are where they belong
    bool linesNamed = false;  // the state names, or may name, the run's lines: they stay
    std::string why;          // what failed
};

// Commits the run; with appendsLines the run's lines are appended as above.
Committed CommitCount(bool appendsLines, const CommitSteps& steps);

// The steps on the store and the files themselves: the JSON Lines at jsonl, the run's lines in
// pending.
CommitSteps StoreCommitSteps(StateStore& store, const std::string& jsonl, OutputFile& pending);
