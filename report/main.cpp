// VistalyneLogReport: reads the session handler's log folders and files (a kiosk's, or a
// fleet's gathered under one root) in one pass and reports on the sessions they hold: a
// summary on the console and, on request, the sessions as CSV and JSON Lines, the kiosks as
// CSV, the metrics for Prometheus and an HTML page.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "report/Options.h"
#include "report/outputs/ConsoleReport.h"
#include "report/outputs/OutputFile.h"
#include "report/outputs/Progress.h"
#include "report/outputs/PromMetrics.h"
#include "report/outputs/ShownSessions.h"
#include "report/reading/Pipeline.h"
#include "report/reading/Text.h"
#include "report/sessions/FolderTally.h"
#include "report/state/Commit.h"
#include "report/state/CountFold.h"
#include "report/state/LinesHeld.h"
#include "report/state/StateFile.h"

namespace {

constexpr char kUsage[] =
    "usage: VistalyneLogReport [--since T] [--until T] [--csv FILE] [--jsonl FILE|-]\n"
    "                          [--kiosks-csv FILE] [--prom FILE] [--html FILE] [--jobs N]\n"
    "                          [--state FILE] FOLDER_OR_FILE...\n"
    "Reads every *.log file under each folder (subfolders too: each folder of logs is one "
    "kiosk) and each file named, and reports on the sessions in them. T is UTC, YYYY-MM-DD or "
    "\"YYYY-MM-DD hh:mm:ss\": only sessions that started in [since, until) count. At most N "
    "threads read (default: one per core; 1 reads on the main thread alone).\n"
    "With a state (--state FILE, or FILE.state beside --prom FILE) the metrics count each "
    "session once, when it settles, in counters that never go down, whatever the period; a "
    "run reads only what is new; --jsonl FILE appends each session once, when it settles.\n";

// How long a run waits for another that holds the state: one scheduled run after another.
constexpr auto kStateWait = std::chrono::seconds(10);

int Usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "VistalyneLogReport: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// The few lines the console shows for a run that read only what was new.
std::string TallyText(const std::string& state, size_t kiosks, int filesOpened, std::uint64_t bytes,
                      int settled, int open) {
    return "State: " + state + "\n  Kiosk folders:     " + std::to_string(kiosks) +
           "\n  Log files opened:  " + std::to_string(filesOpened) + " (" + std::to_string(bytes) +
           " bytes)\n  Sessions settled since the last run: " + std::to_string(settled) +
           "\n  Sessions in progress: " + std::to_string(open) + "\n";
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "VistalyneLogReport: %s\n", why.c_str());
    return 1;
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Opens every output named before anything is read: a path that cannot be written fails now,
// not after the whole fleet was read. With a state, the JSON Lines are appended to, never
// replaced: only made here when there is none, and what a run killed while it appended left
// undone is finished; after a new count, the keys of the lines it holds go into next.
bool OpenOutputs(const Options& options, bool appendsLines, const LoadedState& last,
                 CountState& next, std::pair<OutputFile*, const std::string*> const (&outputs)[5],
                 OutputFile& pending, std::string& why) {
    for (const auto& output : outputs) {
        if (output.second->empty() || (output.second == &options.jsonl && appendsLines)) continue;
        if (output.first->Open(*output.second, output.second == &options.prom)) continue;
        why = output.first->Problem();
        return false;
    }
    const std::int64_t now = Now();
    if (last.found && now <= last.state.linesHeldUntil) {  // whatever this run writes
        next.linesHeld = last.state.linesHeld;
        next.linesHeldUntil = last.state.linesHeldUntil;
    }
    if (!appendsLines) return true;
    std::FILE* lines = std::fopen(options.jsonl.c_str(), "ab");
    if (lines == nullptr) {
        why = options.jsonl + ": cannot be appended to: " + std::strerror(errno);
        return false;
    }
    std::fclose(lines);
    if (last.state.pending) {
        const bool appended = AppendPending(options.jsonl, *last.state.pending, why);
        if (!appended) return false;
        if (!why.empty()) Fail(why);  // lines lost before: said, and the run goes on
        why.clear();
    }
    if (!last.found) {
        if (!ReadLineKeys(options.jsonl, next.linesHeld, why)) return false;
        next.linesHeldUntil = now + kGoneKeptSeconds;
    }
    if (pending.Open(PendingPath(options.jsonl))) return true;
    why = pending.Problem();
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string wrong =
        ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!wrong.empty()) return Usage(wrong);
    const bool keepsCount = !options.state.empty();
    const bool appendsLines = keepsCount && !options.jsonl.empty() && options.jsonl != "-";

    // The state's lock first: a run that waits, or is refused, has touched no output yet.
    StateLock lock;
    LoadedState last;
    std::string why;
    if (keepsCount) {
        if (!lock.Take(options.state, kStateWait, why)) return Fail(why);
        last = LoadState(options.state);
        if (!last.error.empty()) return Fail(last.error);
        if (!last.note.empty()) Fail(last.note);
    }
    OutputFile csv, jsonl, kiosksCsv, prom, html, pending;
    const std::pair<OutputFile*, const std::string*> outputs[] = {{&csv, &options.csv},
                                                                  {&jsonl, &options.jsonl},
                                                                  {&kiosksCsv, &options.kiosksCsv},
                                                                  {&prom, &options.prom},
                                                                  {&html, &options.html}};
    CountState next;  // the state this run leaves
    if (!OpenOutputs(options, appendsLines, last, next, outputs, pending, why)) return Fail(why);

    // One read of each folder, against its kept count where there is one; the fold feeds the
    // count and the views.
    const std::int64_t now = Now();
    const Counting counting =
        !keepsCount || last.found ? Counting::kEverything : Counting::kFromNow;
    // Pages and tables show the whole history; a run that asks for none gives a short tally,
    // and joins no runs in a folder where nothing changed.
    const bool showsHistory =
        !keepsCount || !options.csv.empty() || !options.kiosksCsv.empty() || !options.html.empty();
    std::mutex priorsLock;  // the workers take their folders' counts out of the last state
    const ReadFolder readFolder = [&](const LogFolder& folder, std::string& buffer) {
        std::optional<FolderCount> prior;
        {
            std::lock_guard<std::mutex> hold(priorsLock);
            auto kept = last.state.folders.extract(ValidUtf8(folder.folder));
            if (!kept.empty()) prior = std::move(kept.mapped());
        }
        FolderRead read = TallyFolder(folder, std::move(prior), counting, now, buffer,
                                      TallyAsks{showsHistory, appendsLines, keepsCount});
        if (!keepsCount) read.count.reset();
        return read;
    };
    ShownSessions shown(options.period, csv, keepsCount ? nullptr : &jsonl);
    OutputFile& settledLines = appendsLines ? pending : jsonl;
    CountFold count(last, next, [&](const std::string& line) { settledLines.Write(line); });
    std::vector<std::string> notRead;
    const auto take = [&](FolderRead&& folder) {
        for (const std::string& note : folder.notes) Fail(folder.folder + ": " + note);
        if (keepsCount && !count.Take(folder)) {
            notRead.push_back(folder.folder + ": its name is the name of a folder before it");
            return;
        }
        shown.Take(folder);
    };
    const bool showProgress = StandardErrorIsTerminal();
    const SourceTotals totals = showProgress ? CountLogSources(options.sources) : SourceTotals{};
    const auto started = std::chrono::steady_clock::now();
    ReadProgress progress;
    const auto tick = [&] {
        if (!showProgress) return;
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fputs(ProgressLine(progress.files, progress.bytes, totals, seconds.count()).c_str(),
                   stderr);
    };
    const unsigned workers =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    WalkTrouble walk = ReadInOrder(options.sources, workers, progress, readFolder, take, tick);
    if (showProgress) std::fputs("\n", stderr);
    walk.unlisted.insert(walk.unlisted.end(), notRead.begin(), notRead.end());
    for (const std::string& argument : walk.missing) {
        std::fprintf(stderr, "no log folder or file: %s\n", argument.c_str());
    }
    for (const std::string& folder : walk.unlisted) {
        std::fprintf(stderr, "folder not read: %s\n", folder.c_str());
    }
    const bool readComplete = walk.missing.empty() && walk.unlisted.empty();

    // The views: the summary, or a short tally where a state run asks for no table or page.
    const Summary finished = shown.Finish(static_cast<int>(walk.unlisted.size()));
    const std::vector<Kiosk> counted = keepsCount ? count.Finish() : shown.Kiosks();
    const std::string consoleText =
        showsHistory
            ? ConsoleText(finished, shown.Kiosks())
            : TallyText(options.state, counted.size(), count.FilesOpened(),
                        static_cast<std::uint64_t>(progress.bytes), count.Settled(), count.Open());
    std::fwrite(consoleText.data(), 1, consoleText.size(), options.jsonl == "-" ? stderr : stdout);
    kiosksCsv.Write(KiosksCsvText(shown.Kiosks()));
    if (html.IsOpen()) html.Write(shown.Page(finished));

    // The commit: metrics only of every log, and only once the state says what they count.
    bool written = true;
    Committed committed;
    if (keepsCount && readComplete) {
        committed = CommitCount(next, appendsLines, count.Changed() || last.state.pending,
                                FileCommitSteps(options.state, options.jsonl, pending));
        written = committed.written;
        if (!committed.why.empty()) Fail(committed.why);
    } else if (keepsCount) {
        Fail(options.state + ": kept as it was, as not every log was read");
    }
    if (prom.IsOpen() && (!readComplete || !written)) {
        // Metrics of part of the logs would make series vanish, and no alert could fire: the
        // last whole ones stay, and go stale for the alert that watches them.
        prom.Abandon();
        if (!readComplete) Fail(options.prom + ": not replaced, as not every log was read");
    } else if (prom.IsOpen()) {
        prom.Write(PromText(counted));
    }
    if (appendsLines && !committed.linesNamed) {  // lines no state names
        pending.Abandon();
        std::error_code ignored;
        std::filesystem::remove(PendingPath(options.jsonl), ignored);
    }
    for (const auto& output : outputs) {
        if (output.first->Finish()) continue;
        Fail(output.first->Problem());
        written = false;
    }
    return written && readComplete ? 0 : 1;
}
