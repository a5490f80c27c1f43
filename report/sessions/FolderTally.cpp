#include "report/sessions/FolderTally.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "report/reading/FileFacts.h"
#include "report/sessions/Runs.h"
#include "report/reading/Text.h"

namespace {

// A log file's first line is its banner, with the second it started: what tells it from
// another. A longer first line is told by this much of it.
constexpr size_t kPrintBytesAtMost = 1024;

std::uint64_t PrintOf(std::string_view head) {
    const size_t end = head.find("\r\n");
    return TextHash(end == std::string_view::npos ? head : head.substr(0, end + 2));
}

// Reads the file at path into file: on from where known stopped when it still begins with the
// same first line and did not shrink, from its start otherwise. False when it cannot be read.
bool ReadFileInto(const std::filesystem::path& path, const KnownFile* known, KnownFile& file,
                  std::string& buffer, std::uint64_t& bytes) {
    std::string head;
    if (known != nullptr && known->offset > 0) {
        // It may go on from where it stopped: its first line tells whether it is that file.
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        head.resize(kPrintBytesAtMost);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(in.gcount()));
        if (in.bad()) return false;
        file.print = PrintOf(head);
    }
    const bool goesOn = known != nullptr && known->offset > 0 && known->print == file.print &&
                        file.size >= known->offset;
    LogDigester digester = goesOn ? LogDigester(known->whole) : LogDigester();
    const std::uint64_t from = goesOn ? known->offset : 0;
    std::uint64_t fed = 0;
    // From its start, its first line is taken in the same read: one open a file.
    std::string* first = from == 0 ? &head : nullptr;
    if (first != nullptr) head.clear();
    if (!FeedLogFileFrom(path, from, buffer, digester, fed, first, kPrintBytesAtMost)) return false;
    if (first != nullptr) file.print = PrintOf(head);
    bytes += fed;
    file.size = from + fed;  // as read: bytes written after the reading make it another size
    file.offset = from + digester.WholeLineBytes();
    file.whole = digester.WholeLines();
    return true;
}

// What a file gives its run: its whole lines, and a last line without its end, unreadable.
int UnreadableLines(const KnownFile& file) {
    return file.whole.unreadable + (file.offset < file.size ? 1 : 0);
}

// A folder where nothing changed since the last run: its open sessions are as it found them.
FolderRead OpenAsFound(FolderRead& tally) {
    for (const std::int64_t start : tally.count->openStarts) {
        Session open;
        open.folder = tally.folder;
        open.start = UtcTime::FromSeconds(start);
        open.open = true;
        tally.sessions.push_back(std::move(open));
    }
    return std::move(tally);
}

}  // namespace

FolderRead TallyFolder(const LogFolder& folder, std::optional<FolderCount> prior, Counting counting,
                       std::int64_t now, std::string& buffer, const TallyAsks& asks) {
    FolderRead tally;
    const bool counts = counting == Counting::kEverything;
    FolderCount& count = tally.count.emplace();
    if (prior) {
        count = std::move(*prior);
    } else {
        count.counted.countSince = now;
        tally.changed = true;
    }
    tally.folder = count.counted.folder = ValidUtf8(folder.folder);
    const std::optional<EarlierCount> earlier = std::move(count.earlier);
    if (earlier) tally.changed = true;
    count.earlier.reset();

    std::vector<KnownFile>& known = count.files;
#ifdef _WIN32
    std::vector<std::string> names;
    for (const auto& name : folder.names) names.push_back(NameText(name));
#else
    const std::vector<std::string>& names = folder.names;  // the system's bytes already
#endif
    // The files that change no more stay unread while the listing is exactly them and the other
    // files present: a run with nothing new reads no more of the state than it must. When it is
    // not, only those a new file can join, and those gone, are read.
    bool finishedUnread = false;
    std::vector<std::uint64_t> nameHashes;  // of the names listed, in the listing's order
    std::vector<std::uint64_t> unread;      // of the finished files listed and left as text
    const auto split = [&] {
        std::vector<std::uint64_t> listed = nameHashes;
        std::sort(listed.begin(), listed.end());
        if (!SplitFinished(count, listed, unread)) ParseFinished(count);
    };
    if (count.finished.count > 0 && !asks.sessions && !earlier) {
        std::uint64_t listedNames = 0, knownNames = count.finished.names;
        std::uint64_t present = count.finished.count;
        nameHashes.reserve(names.size());
        for (const std::string& name : names) {
            nameHashes.push_back(NameHash(name));
            listedNames ^= nameHashes.back();
        }
        for (const KnownFile& file : known) {
            if (!file.Present()) continue;
            knownNames ^= NameHash(file.name);
            ++present;
        }
        finishedUnread = listedNames == knownNames && present == names.size();
        if (!finishedUnread) split();
    } else {
        ParseFinished(count);
    }
    // By name, a present file's entry before a gone one's; the names stay where they are until
    // the listing is done.
    std::unordered_map<std::string_view, size_t> byName(known.size());
    for (size_t i = 0; i < known.size(); ++i) {
        auto placed = byName.emplace(known[i].name, i);
        if (!placed.second && known[i].Present()) placed.first->second = i;
    }
    std::vector<bool> listed(known.size(), false);
    const auto list = [&](size_t index) {
        listed[index] = true;
        if (known[index].Present()) return;
        known[index].goneSince = 0;  // put back as it was
        tally.changed = true;
    };
    std::vector<std::string> unreadable;  // known, but not to be read now: its entry stands
    std::deque<KnownFile> arrived;  // files without an entry of their name and print: a deque,
                                    // never copied whole as it grows, for a first run's 100,000
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        ++tally.counts.files;
        const auto entry = byName.find(name);
        const bool leftAsText =
            finishedUnread ||
            (!unread.empty() && std::binary_search(unread.begin(), unread.end(), nameHashes[i]));
        if (entry == byName.end() && leftAsText) {
            continue;  // one of the finished files
        }
        KnownFile* was = entry != byName.end() ? &known[entry->second] : nullptr;
        if (was && was->Present() && was->Finished()) {  // changes no more: not even asked about
            list(entry->second);
            continue;
        }
        const std::filesystem::path path = folder.PathOf(i);
        // A plain run keeps no count: what it reads is all it asks of a file.
        const std::optional<FileFacts> facts = asks.keep ? FactsOf(path) : FileFacts{};
        if (!facts) {
            ++tally.counts.unreadableFiles;  // read at a later run; nothing of it is taken now
            if (was && was->Present()) {
                listed[entry->second] = true;
                unreadable.push_back(name);
            }
            continue;
        }
        if (was && was->size == facts->size && was->modified == facts->modified) {
            list(entry->second);  // unchanged since the last run: not opened
            continue;
        }
        KnownFile file;
        file.name = name;
        file.size = asks.keep ? facts->size : std::numeric_limits<std::uint64_t>::max();
        ++tally.filesOpened;
        if (!ReadFileInto(path, was, file, buffer, tally.bytes)) {
            ++tally.counts.unreadableFiles;
            if (was && was->Present()) {
                listed[entry->second] = true;
                unreadable.push_back(name);
            }
            continue;
        }
        file.modified = facts->modified;
        tally.changed = true;
        if (was && was->print == file.print) {
            file.counted = was->counted;
            file.first = was->first;
            file.name = std::move(was->name);  // the same name where byName sees it
            *was = std::move(file);            // grown, or put back under its name
            listed[entry->second] = true;
        } else {
            arrived.push_back(std::move(file));  // another file than the one of that name
        }
    }

    if (finishedUnread) {
        if (!tally.changed && unreadable.empty()) return OpenAsFound(tally);
        split();  // its runs are joined again: the finished files a file can join take part
        listed.resize(known.size(), true);
    }

    // Files known but not found: removed now, or long enough ago to be forgotten.
    for (size_t i = 0; i < known.size(); ++i) {
        if (listed[i] || !known[i].Present()) continue;
        known[i].goneSince = now;
        tally.changed = true;
    }
    // A file that arrived with the print of one removed is that file back under another name.
    std::unordered_multimap<std::uint64_t, size_t> goneByPrint;
    for (size_t i = 0; i < known.size(); ++i) {
        if (!known[i].Present()) goneByPrint.emplace(known[i].print, i);
    }
    known.reserve(known.size() + arrived.size());
    for (; !arrived.empty(); arrived.pop_front()) {
        KnownFile& file = arrived.front();
        const auto back = goneByPrint.find(file.print);
        if (back != goneByPrint.end()) {
            KnownFile& gone = known[back->second];
            tally.notes.push_back("a file begins as " + gone.name +
                                  " did, removed since: taken as that file, under the name " +
                                  file.name);
            file.counted = gone.counted;
            file.first = gone.first;
            file.wentOn = gone.wentOn;
            gone = std::move(file);
            goneByPrint.erase(back);
            continue;
        }
        if (earlier) {  // counted by the first format's rule
            const std::int64_t first = file.whole.state.first.Seconds();
            file.counted = file.first =
                !file.whole.state.empty &&
                (first < earlier->from || earlier->seen.count({first, file.name}) != 0);
        }
        known.push_back(std::move(file));
    }
    const auto forgotten = [&](const KnownFile& file) {
        return !file.Present() && now - file.goneSince > kGoneKeptSeconds;
    };
    if (std::any_of(known.begin(), known.end(), forgotten)) {
        known.erase(std::remove_if(known.begin(), known.end(), forgotten), known.end());
        tally.changed = true;
    }

    if (!asks.sessions && !tally.changed && unreadable.empty()) return OpenAsFound(tally);

    // The runs of the files present, from what each gave; each settled one counted once.
    std::vector<LogFileInput> inputs;
    std::vector<KnownFile*> of;  // the file of each input
    inputs.reserve(known.size());
    of.reserve(known.size());
    std::sort(unreadable.begin(), unreadable.end());
    for (KnownFile& file : known) {
        if (!file.Present()) continue;
        // One not read now still gives its run what it gave, but no figure of this run.
        if (std::binary_search(unreadable.begin(), unreadable.end(), file.name)) {
            if (!file.whole.state.empty) {
                inputs.push_back({std::string_view(), file.name, &file.whole.state});
                of.push_back(&file);
            }
            continue;
        }
        tally.counts.unreadableLines += UnreadableLines(file);
        if (file.whole.state.empty) {
            ++tally.counts.unreadableFiles;
            // Nothing of a session in it: counted once, when it can grow no more.
            if (!file.counted && file.size > 0 && file.offset == file.size) {
                file.counted = tally.changed = true;
                if (counts) {
                    ++count.counted.read.files;
                    ++count.counted.read.unreadableFiles;
                    count.counted.read.unreadableLines += UnreadableLines(file);
                }
            }
            continue;
        }
        inputs.push_back({std::string_view(), file.name, &file.whole.state});
        of.push_back(&file);
    }
    std::unordered_set<std::uint64_t> goneNames;  // the first files of settled runs among them
    for (const KnownFile& file : known) {
        if (!file.Present()) goneNames.insert(NameHash(file.name));
    }
    std::vector<std::int64_t> openStarts;
    // One folder's runs: its label is put on the sessions alone, not on every file and run.
    std::vector<LogRun> runs = JoinIntoRuns(inputs);
    inputs = std::vector<LogFileInput>();  // what they give is in the runs now
    for (const LogRun& run : runs) {
        Session session = SessionOf(run);
        session.folder = tally.folder;
        if (!run.settled) openStarts.push_back(session.start.Seconds());
        if (run.settled) {
            // Counted already when a file of it began a settled run, or followed the first file
            // of one that is removed since. A file that only followed another run's first file
            // may belong to this one now that a file missing before has come.
            const auto began = [&](std::uint32_t at) { return of[at]->first; };
            const auto followedGone = [&](std::uint32_t at) {
                return goneNames.count(of[at]->wentOn) != 0;
            };
            const bool seen = std::any_of(run.inputs.begin(), run.inputs.end(), began) ||
                              std::any_of(run.inputs.begin(), run.inputs.end(), followedGone);
            KnownFile& head = *of[run.inputs.front()];
            if (!seen) {
                if (counts) AddSession(count.counted, session);
                ++tally.settledCount;
                if (asks.settled) tally.settled.push_back(session);
                head.first = tally.changed = true;
            }
            const std::uint64_t headName = NameHash(head.name);
            for (const std::uint32_t at : run.inputs) {
                KnownFile& file = *of[at];
                if (&file != &head && file.wentOn != headName) {
                    file.wentOn = headName;
                    tally.changed = true;
                }
                if (file.counted) continue;
                file.counted = tally.changed = true;
                if (!counts) continue;
                ++count.counted.read.files;
                count.counted.read.unreadableLines += UnreadableLines(file);
            }
        }
        if (asks.sessions || session.open) tally.sessions.push_back(std::move(session));
    }
    std::sort(openStarts.begin(), openStarts.end());
    if (openStarts != count.openStarts) {
        count.openStarts = std::move(openStarts);
        tally.changed = true;
    }
    std::stable_sort(tally.sessions.begin(), tally.sessions.end(),
                     [](const Session& a, const Session& b) { return a.start < b.start; });
    return tally;
}
