#include "report/state/Commit.h"

#include "report/state/StateFile.h"

Committed CommitCount(bool appendsLines, const CommitSteps& steps) {
    Committed done;
    std::optional<PendingLines> pending;
    if (appendsLines) {
        if (!steps.finishLines(done.why)) return done;
        const std::optional<std::uint64_t> lines = steps.linesSize();
        const std::optional<std::uint64_t> before = steps.fileSize();
        if (!lines || !before) {
            done.why = "the JSON Lines' size cannot be asked";
            return done;
        }
        if (*lines > 0) pending = PendingLines{*before, *lines};
    }
    if (!steps.commit(pending, done.why)) {
        // A commit that failed may have been made all the same (an error past its point of no
        // return): the lines stay beside the file for the next run, which finishes them only if
        // the state names them, and writes over them otherwise.
        done.linesNamed = pending.has_value();
        return done;
    }
    if (!pending) {
        done.written = true;
        return done;
    }
    done.linesNamed = true;  // the next run finishes what this one cannot
    done.written = steps.appendLines(*pending, done.why) && steps.clearLines(done.why);
    return done;
}

CommitSteps StoreCommitSteps(StateStore& store, const std::string& jsonl, OutputFile& pending) {
    CommitSteps steps;
    steps.finishLines = [&pending](std::string& why) {
        if (pending.Finish(true)) return true;
        why = pending.Problem();
        return false;
    };
    steps.linesSize = [jsonl] { return FileSize(PendingPath(jsonl)); };
    steps.fileSize = [jsonl] { return FileSize(jsonl); };
    steps.commit = [&store](const std::optional<PendingLines>& lines, std::string& why) {
        if (store.SetPending(lines) && store.Commit()) return true;
        why = "the state could not be written: " + store.Problem();
        store.Rollback();
        return false;
    };
    steps.appendLines = [jsonl](const PendingLines& lines, std::string& why) {
        std::string lost;
        const bool appended = AppendPending(jsonl, lines, why, lost);
        if (appended && !lost.empty()) why = lost;
        return appended;
    };
    steps.clearLines = [&store](std::string& why) {
        if (store.Begin() && store.SetPending(std::nullopt) && store.Commit()) return true;
        why = "the state could not be written: " + store.Problem();
        store.Rollback();
        return false;
    };
    return steps;
}
