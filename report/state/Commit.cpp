#include "report/state/Commit.h"

#include "report/state/StateFile.h"

Committed CommitCount(CountState& next, bool appendsLines, bool saves, const CommitSteps& steps) {
    Committed done;
    if (appendsLines) {
        if (!steps.finishLines(done.why)) return done;
        const std::optional<std::uint64_t> lines = steps.linesSize();
        const std::optional<std::uint64_t> before = steps.fileSize();
        if (!lines || !before) {
            done.why = "the JSON Lines' size cannot be asked";
            return done;
        }
        if (*lines > 0) next.pending = PendingLines{*before, *lines};
    }
    if (!saves && !next.pending) {
        done.written = true;
        return done;
    }
    if (!steps.saveState(next, done.why)) return done;
    if (!next.pending) {
        done.written = true;
        return done;
    }
    done.linesNamed = true;  // the next run finishes what this one cannot
    const PendingLines pending = *next.pending;
    next.pending.reset();
    done.written = steps.appendLines(pending, done.why) && steps.saveState(next, done.why);
    return done;
}

CommitSteps FileCommitSteps(const std::string& statePath, const std::string& jsonl,
                            OutputFile& pending) {
    CommitSteps steps;
    steps.finishLines = [&pending](std::string& why) {
        if (pending.Finish(true)) return true;
        why = pending.Problem();
        return false;
    };
    steps.linesSize = [jsonl] { return FileSize(PendingPath(jsonl)); };
    steps.fileSize = [jsonl] { return FileSize(jsonl); };
    steps.saveState = [statePath](const CountState& state, std::string& why) {
        return SaveState(statePath, state, why);
    };
    steps.appendLines = [jsonl](const PendingLines& lines, std::string& why) {
        return AppendPending(jsonl, lines, why);
    };
    return steps;
}
