// VistalyneLogReport: reads the session handler's log folders and files (a kiosk's, or a
// fleet's gathered under one root) in one pass and reports on the sessions they hold: a
// summary on the console and, on request, the sessions as CSV and JSON Lines, the kiosks as
// CSV, the metrics for Prometheus and an HTML page.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "report/Options.h"
#include "report/outputs/ConsoleReport.h"
#include "report/outputs/NoLinkFile.h"
#include "report/outputs/OutputFile.h"
#include "report/outputs/Progress.h"
#include "report/outputs/PromMetrics.h"
#include "report/outputs/ShownSessions.h"
#include "report/reading/KioskLogFolder.h"
#include "report/reading/Pipeline.h"
#include "report/reading/Text.h"
#include "report/sessions/FolderTally.h"
#include "report/state/Commit.h"
#include "report/state/CountFold.h"
#include "report/state/LinesHeld.h"
#include "report/state/StateFile.h"
#include "version.h"

namespace {

constexpr char kUsage[] =
    "usage: VistalyneLogReport [--since T] [--until T] [--csv FILE] [--jsonl FILE|-]\n"
    "                          [--kiosks-csv FILE] [--prom FILE] [--html FILE] [--jobs N]\n"
    "                          [--state FILE] [--grace SECONDS] [--kiosk-logs] FOLDER_OR_FILE...\n"
    "       VistalyneLogReport --help | --version\n"
    "Reads every *.log file under each folder (subfolders too: each folder of logs is one "
    "kiosk) and each file named, and reports on the sessions in them. T is UTC, YYYY-MM-DD or "
    "\"YYYY-MM-DD hh:mm:ss\": only sessions that started in [since, until) count. At most N "
    "threads read (default: one per core; 1 reads on the main thread alone).\n"
    "With a state (--state FILE, or FILE.state beside --prom FILE) the metrics count each "
    "session once, when it settles, in counters that never go down, whatever the period; a "
    "run reads only what is new; --jsonl FILE appends each session once, when it settles. A "
    "session that lacks a file (its log rotated, or a file was taken away) waits for it "
    "--grace SECONDS (default 300) before it settles as it stands.\n"
    "--kiosk-logs reads this kiosk's own log folder (Windows; no other need be named), found as "
    "the session handler finds it: \"logs\" beside the kiosk application that the registry "
    "value mainexe names, or beside this program; a folder not made yet holds no session yet.\n";

// How long a run waits for another that holds the state: one scheduled run after another.
constexpr auto kStateWait = std::chrono::seconds(10);

int Usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "VistalyneLogReport: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// The few lines the console shows for a run that read only what was new.
std::string TallyText(const std::string& state, size_t kiosks, std::int64_t filesOpened,
                      std::uint64_t bytes, std::int64_t settled, std::int64_t seen,
                      std::int64_t open, std::int64_t waiting) {
    std::string text = "State: " + state + "\n  Kiosk folders:     " + std::to_string(kiosks) +
                       "\n  Log files opened:  " + std::to_string(filesOpened) + " (" +
                       std::to_string(bytes) + " bytes)";
    text += "\n  Sessions settled since the last run: " + std::to_string(settled);
    // A new count takes what had settled already as seen: the counters begin at zero.
    if (seen > 0) {
        text += "\n  Sessions settled before the count began: " + std::to_string(seen) +
                " (seen, not counted)";
    }
    text += "\n  Sessions in progress: " + std::to_string(open);
    if (waiting > 0) text += " (" + std::to_string(waiting) + " waiting for a file of theirs)";
    return text + "\n";
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "VistalyneLogReport: %s\n", why.c_str());
    return 1;
}

// Seconds since 1970. VSH_REPORT_NOW sets another time, for the tests that move a kept count's
// clock (a grace run out, a month gone by).
std::int64_t Now() {
    const char* set = std::getenv("VSH_REPORT_NOW");
    if (set != nullptr && *set != '\0') return std::strtoll(set, nullptr, 10);
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Opens every output named before anything is read: a path that cannot be written fails now,
// not after the whole fleet was read. With a state, the JSON Lines are appended to, never
// replaced: only made here when there is none, and what a run killed while it appended left
// undone is finished; after a new count, the keys of the lines they hold are read.
bool OpenOutputs(const Options& options, bool appendsLines, bool newCount, StateStore& store,
                 std::pair<OutputFile*, const std::string*> const (&outputs)[5],
                 OutputFile& pending, std::vector<std::uint64_t>& heldKeys, std::string& why) {
    for (const auto& output : outputs) {
        if (output.second->empty() || (output.second == &options.jsonl && appendsLines)) continue;
        // Each is written beside the one it replaces: a run that fails leaves every one as it was.
        if (output.first->Open(*output.second, true)) continue;
        why = output.first->Problem();
        return false;
    }
    if (!appendsLines) return true;
    std::FILE* lines = OpenNoLink(options.jsonl, NoLinkMode::kAppend, why);
    if (lines == nullptr) return false;
    std::fclose(lines);
    std::optional<PendingLines> left;
    if (!store.Pending(left)) {
        why = options.state + ": cannot be read: " + store.Problem();
        return false;
    }
    if (left) {
        std::string lost;
        if (!AppendPending(options.jsonl, *left, why, lost)) return false;
        if (!lost.empty()) Fail(lost);  // lines lost before: said, and the run goes on
        if (!store.SetPending(std::nullopt)) {
            why = options.state + ": cannot be written: " + store.Problem();
            return false;
        }
    }
    if (newCount && !ReadLineKeys(options.jsonl, store.Key(), heldKeys, why)) return false;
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
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("VistalyneLogReport %s\n", VSH_VERSION_TEXT);
        return 0;
    }
    if (options.kioskLogs) {
        std::string folder, why;
        if (!FindKioskLogFolder(folder, why)) return Usage(why);
        // The handler makes its folder at its first session: until then there is none to read.
        std::error_code error;
        if (std::filesystem::status(folder, error).type() ==
            std::filesystem::file_type::not_found) {
            Fail(folder + ": the kiosk's log folder is not there yet: no session logged so far");
        } else {
            options.sources.push_back(folder);
        }
    }
    const bool keepsCount = !options.state.empty();
    const bool appendsLines = keepsCount && !options.jsonl.empty() && options.jsonl != "-";
    const std::int64_t now = Now();

    // The state's lock first: a run that waits, or is refused, has touched no output yet.
    StateLock lock;
    StateStore store;
    OpenedState last;
    std::string why;
    if (keepsCount) {
        if (!lock.Take(options.state, kStateWait, why)) return Fail(why);
        // A new state is made beside its path: one a killed run left there goes now.
        RemoveLeftTemporaries(options.state);
        last = OpenState(options.state, now, store);
        if (!last.error.empty()) return Fail(last.error);
        if (!last.note.empty()) Fail(last.note);
        if (!store.Begin()) return Fail(options.state + ": cannot be written: " + store.Problem());
    }
    OutputFile csv, jsonl, kiosksCsv, prom, html, pending;
    const std::pair<OutputFile*, const std::string*> outputs[] = {{&csv, &options.csv},
                                                                  {&jsonl, &options.jsonl},
                                                                  {&kiosksCsv, &options.kiosksCsv},
                                                                  {&prom, &options.prom},
                                                                  {&html, &options.html}};
    std::vector<std::uint64_t> heldKeys;  // after a new count: the lines the JSON Lines hold
    if (!OpenOutputs(options, appendsLines, keepsCount && !last.found, store, outputs, pending,
                     heldKeys, why)) {
        if (keepsCount && !last.found) {
            // The count this run began holds nothing yet: left there, the next run would take
            // it for one that already knows the lines the JSON Lines hold, and repeat them.
            store.Close();
            std::error_code ignored;
            std::filesystem::remove(options.state, ignored);
            std::filesystem::remove(options.state + "-journal", ignored);
        }
        return Fail(why);
    }

    // One read of each folder, against its kept count where there is one; the fold feeds the
    // count and the views. Pages and tables show the whole history, as a run without a state
    // shows it; a run that asks for none gives a short tally, and reads no folder where nothing
    // may have changed.
    const bool showsHistory =
        !keepsCount || !options.csv.empty() || !options.kiosksCsv.empty() || !options.html.empty();
    TallyRules rules;
    rules.counting = last.found ? Counting::kEverything : Counting::kFromNow;
    rules.now = now;
    rules.graceSeconds = options.graceSeconds;
    rules.key = store.Key();
    rules.sessions = showsHistory;
    const ReadFolder readFolder = [&](const LogFolder& folder, std::string& buffer) {
        if (!keepsCount) return ReadLogFolder(folder, buffer);
        KeptFolder kept;
        // A new state knows no kiosk yet: its first run asks it nothing while it reads. A folder
        // whose name is not UTF-8 may be held as a text state of an earlier report made it.
        const std::string carried = ValidUtf8(folder.folder);
        if (last.found &&
            (!store.FindKiosk(folder.folder, kept.kiosk) ||
             (!kept.kiosk && carried != folder.folder && !store.FindKiosk(carried, kept.kiosk)))) {
            FolderRead failed;
            failed.folder = folder.folder;
            failed.failure = "the kept count cannot be read: " + store.Problem();
            return failed;
        }
        const std::int64_t kiosk = kept.kiosk ? kept.kiosk->id : 0;
        kept.files = [&store, kiosk](FilesAsked asked, std::vector<KnownFile>& files) {
            return store.Files(kiosk, asked, files);
        };
        kept.goneWithHead = [&store, kiosk](std::uint64_t head, std::vector<KnownFile>& gone) {
            return store.GoneWithHead(kiosk, head, gone);
        };
        return TallyFolder(folder, &kept, rules, buffer);
    };
    ShownSessions shown(options.period, csv, keepsCount ? nullptr : &jsonl);
    // Lines to standard output wait for the commit: a run whose count is not kept must not
    // have given them, as the next run gives them again.
    std::string linesAfterCommit;
    const bool waitsForCommit = keepsCount && options.jsonl == "-";
    const auto writeLine = [&](const std::string& line) {
        if (waitsForCommit) {
            linesAfterCommit += line;
        } else {
            (appendsLines ? pending : jsonl).Write(line);
        }
    };
    CountFold count(
        store, keepsCount && !last.found, std::move(heldKeys), now,
        options.jsonl.empty() ? nullptr : std::function<void(const std::string&)>(writeLine));
    std::vector<std::string> notRead;
    std::vector<std::string> filesNotRead;
    const auto take = [&](FolderRead&& folder) {
        for (const std::string& note : folder.notes) Fail(folder.label + ": " + note);
        filesNotRead.insert(filesNotRead.end(), folder.unreadable.begin(), folder.unreadable.end());
        if (keepsCount && !count.Take(folder)) {
            notRead.push_back(folder.label + ": " +
                              (count.Failure().empty()
                                   ? "its name is the name of a folder before it"
                                   : "the kept count cannot be written: " + count.Failure()));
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
    // Links are the layout's own choice, said once each: the run still read all there was.
    for (const std::string& link : walk.linked) {
        std::fprintf(stderr, "log file not read: %s: is a link, not followed out of its folder\n",
                     link.c_str());
    }
    // A kept count still knows such a file as it was, and reads it at a later run.
    for (const std::string& file : filesNotRead) {
        std::fprintf(stderr, "log file not read: %s%s\n", file.c_str(),
                     keepsCount ? " (the kept count reads it at a later run)" : "");
    }
    const bool readComplete = walk.missing.empty() && walk.unlisted.empty();

    // The views: the summary, or a short tally where a state run asks for no table or page.
    const Summary finished = shown.Finish(static_cast<int>(walk.unlisted.size()));
    const std::vector<Kiosk> counted = keepsCount ? count.Finish() : shown.Kiosks();
    const bool countRead = !keepsCount || count.Failure().empty();
    const std::string consoleText =
        showsHistory ? ConsoleText(finished, shown.Kiosks())
                     : TallyText(options.state, counted.size(), count.FilesOpened(),
                                 static_cast<std::uint64_t>(progress.bytes), count.Settled(),
                                 count.Seen(), count.Open(), count.Waiting());
    std::fwrite(consoleText.data(), 1, consoleText.size(), options.jsonl == "-" ? stderr : stdout);
    kiosksCsv.Write(KiosksCsvText(shown.Kiosks()));
    if (html.IsOpen()) html.Write(shown.Page(finished, now));

    // The commit: metrics only of every log, and only once the state says what they count.
    bool written = true;
    Committed committed;
    if (keepsCount && readComplete && countRead) {
        committed = CommitCount(appendsLines, StoreCommitSteps(store, options.jsonl, pending));
        written = committed.written;
        if (!committed.why.empty()) Fail(committed.why);
        if (written) jsonl.Write(linesAfterCommit);
    } else if (keepsCount) {
        store.Rollback();
        if (!countRead) Fail(options.state + ": cannot be read: " + count.Failure());
        store.Close();
        if (store.Damaged() && IsDamaged(options.state)) {
            // Damage found while reading it, and found again: the next run begins a new count.
            Fail(SetStateAside(options.state, "damaged (" + store.Problem() + ")"));
        } else {
            Fail(options.state + ": kept as it was, as not every log was read");
        }
    }
    if (prom.IsOpen() && (!readComplete || !written || !countRead)) {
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

    // Every output closed before any is renamed, so that one that cannot be written fails the
    // run first. The metrics follow the count, as the JSON Lines it appends do; the views of
    // the history are replaced only by a run that read every log and failed nowhere.
    for (const auto& output : outputs) {
        if (output.first->Close()) continue;
        Fail(output.first->Problem());
        written = false;
    }
    const bool succeeded = written && readComplete && countRead && filesNotRead.empty();
    for (const auto& output : outputs) {
        if (output.first != &prom && output.first->Replaces() && !succeeded) {
            output.first->Abandon();
            const bool partial = !readComplete || !filesNotRead.empty();
            Fail(*output.second + ": not replaced, as " +
                 (partial ? "not every log was read" : "the run failed"));
            continue;
        }
        if (output.first->Finish()) continue;
        Fail(output.first->Problem());
        written = false;
    }
    return succeeded && written ? 0 : 1;
}
