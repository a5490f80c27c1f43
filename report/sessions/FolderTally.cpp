#include "report/sessions/FolderTally.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "report/reading/FolderFiles.h"
#include "report/reading/Text.h"
#include "report/sessions/RunFate.h"
#include "report/sessions/Runs.h"
#include "report/state/TextState.h"

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();
// A file's first line is its banner, with the second it started; a beginning without a line's
// end is told by this much of it.
constexpr size_t kFirstLineBytesAtMost = 1024;

// A removed file is looked for among this many that began with the same first line at most: a
// program whose logs all begin alike cannot make a run go through each of thousands.
constexpr size_t kLikeFilesLookedAtMost = 16;

// The first line of a file's beginning, with its end (or its first kFirstLineBytesAtMost bytes
// where it is longer); none while the beginning holds no whole one.
std::optional<std::string_view> WholeFirstLine(std::string_view head) {
    const size_t end = head.find("\r\n");
    if (end != std::string_view::npos) return head.substr(0, end + 2);
    if (head.size() >= kFirstLineBytesAtMost) return head.substr(0, kFirstLineBytesAtMost);
    return std::nullopt;
}

// The first line as a text state of an earlier report printed it, unkeyed: a file carried over
// from one is known by it until a run prints it anew.
std::uint64_t CarriedHead(std::string_view head) {
    const size_t end = head.find("\r\n");
    return TextHash(end == std::string_view::npos ? head.substr(0, kFirstLineBytesAtMost)
                                                  : head.substr(0, end + 2));
}

bool IsCarried(const KnownFile& file) {
    return file.printed == 0 && file.print == 0;
}

// Prints a file by its beginning: by its first line once it has a whole one (until then the
// first line it had stays its), and by all of it.
void Print(KnownFile& file, const HashKey& key, std::string_view head) {
    if (const auto first = WholeFirstLine(head)) file.head = KeyedHash(key, *first);
    file.printed = head.size();
    file.print = KeyedHash(key, head);
}

enum class Likeness { kSame, kCutBack, kOther };

// What a beginning read now says of a file known (under its name, or removed): the same file, as
// it was or grown; the same file cut back (a copy begun again, or emptied before it is written
// again); or another file.
Likeness LikenessTo(const KnownFile& known, const HashKey& key, std::string_view head) {
    if (IsCarried(known)) return Likeness::kSame;  // printed at this run, as the file it was
    const auto first = WholeFirstLine(head);
    if (!first) return Likeness::kCutBack;  // no whole first line yet: nothing says otherwise
    if (known.head != 0 && KeyedHash(key, *first) != known.head) return Likeness::kOther;
    if (head.size() < known.printed) return Likeness::kCutBack;
    return KeyedHash(key, head.substr(0, known.printed)) == known.print ? Likeness::kSame
                                                                        : Likeness::kOther;
}

bool ReadBeginning(ReadOnlyFile& file, std::string& head) {
    head.resize(kPrintBytesAtMost);
    size_t got = 0;
    while (file.IsOpen() && got < head.size()) {
        const std::int64_t read = file.Read(head.data() + got, head.size() - got);
        if (read < 0) return false;
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    head.resize(got);
    return file.IsOpen();
}

// Reads the file at path from its start into file; head gets its first kPrintBytesAtMost bytes,
// facts (when asked for) its size and time as it was opened.
bool ReadWhole(ReadOnlyFile&& opened, KnownFile& file, std::string& head, std::string& buffer,
               std::uint64_t& bytes, FileFacts* facts) {
    LogDigester digester;
    std::uint64_t fed = 0;
    head.clear();
    if (!FeedLogFileFrom(opened, 0, buffer, digester, fed, &head, kPrintBytesAtMost, facts)) {
        return false;
    }
    bytes += fed;
    file.size = fed;  // as read: bytes written after the reading make it another size
    file.offset = digester.WholeLineBytes();
    file.whole = digester.WholeLines();
    return true;
}

enum class Grown { kSame, kOther, kUnreadable };

// Reads a known file that changed: on from where it stopped when it still begins as it did and
// did not shrink, from its start when it shrank; another file's content under its name is kOther.
Grown ReadGrown(const FolderFiles& files, size_t at, const KnownFile& was, std::uint64_t size,
                const HashKey& key, KnownFile& file, std::string& head, std::string& buffer,
                std::uint64_t& bytes) {
    ReadOnlyFile opened = files.Open(at);
    if (!ReadBeginning(opened, head)) return Grown::kUnreadable;
    const Likeness likeness = LikenessTo(was, key, head);
    if (likeness == Likeness::kOther) return Grown::kOther;
    file = was;
    // Shorter than what was taken of it: cut back, so read again from its start.
    const bool goesOn = likeness == Likeness::kSame && was.offset > 0 && size >= was.offset;
    LogDigester digester = goesOn ? LogDigester(was.whole) : LogDigester();
    const std::uint64_t from = goesOn ? was.offset : 0;
    std::uint64_t fed = 0;
    if ((from == 0 && !opened.Seek(0)) || !FeedLogFileFrom(opened, from, buffer, digester, fed)) {
        return Grown::kUnreadable;
    }
    bytes += fed;
    file.size = from + fed;
    file.offset = from + digester.WholeLineBytes();
    file.whole = digester.WholeLines();
    Print(file, key, head);
    return Grown::kSame;
}

// What a file gives its run: its whole lines, and a last line without its end, unreadable.
std::int64_t UnreadableLines(const KnownFile& file) {
    return file.whole.unreadable + (file.offset < file.size ? 1 : 0);
}

// What two copies of a file share, told without a hash: a plain run prints no file.
std::uint64_t LikenessKey(const KnownFile& file) {
    const RunState& state = file.whole.state;
    return file.size * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(state.first.Seconds()) * 0xC2B2AE3D27D4EB4Full ^
           static_cast<std::uint64_t>(state.last.Seconds());
}

// Whether two files look like copies of each other: they are of the same size, their lines begin
// and end alike, and their beginnings print alike (where a run with a count printed them).
bool PrintsAlike(const KnownFile& a, const KnownFile& b) {
    const RunState& x = a.whole.state;
    const RunState& y = b.whole.state;
    return a.head == b.head && a.print == b.print && a.printed == b.printed && a.size == b.size &&
           x.first == y.first && x.last == y.last && x.firstKind == y.firstKind &&
           x.lastKind == y.lastKind;
}

// Whether two files of the folder hold the same bytes; none where either cannot be read now.
std::optional<bool> SameBytes(const FolderFiles& files, size_t a, size_t b, std::string& buffer) {
    ReadOnlyFile one = files.Open(a), other = files.Open(b);
    constexpr size_t kChunk = 64 * 1024;
    buffer.resize(2 * kChunk);
    while (one.IsOpen() && other.IsOpen()) {
        const std::int64_t got = one.Read(buffer.data(), kChunk);
        std::int64_t matched = 0;
        while (got > 0 && matched < got) {
            const std::int64_t more =
                other.Read(buffer.data() + kChunk + matched, static_cast<size_t>(got - matched));
            if (more < 0) return std::nullopt;
            if (more == 0) return false;
            matched += more;
        }
        if (got < 0) return std::nullopt;
        if (got == 0) {
            const std::int64_t more = other.Read(buffer.data() + kChunk, 1);
            return more < 0 ? std::nullopt : std::optional<bool>(more == 0);
        }
        if (std::memcmp(buffer.data(), buffer.data() + kChunk, static_cast<size_t>(got)) != 0) {
            return false;
        }
    }
    return std::nullopt;
}

// A file beside another of the same bytes: a copy is the file it was made from, so it joins no
// run. Unsure where the two could not be compared now: held out of this run's runs, it gets no
// session, and a later run tells.
struct CopyBeside {
    size_t kept = 0;
    size_t copy = 0;
    bool sure = true;
    bool operator<(const CopyBeside& other) const { return kept < other.kept; }
};

// Copies beside their originals: files of the same bytes, as told first by their sizes, the lines
// they begin and end with and their prints. Of each set the file that belongs to a session is kept,
// else the first. sameBytes(a, b) settles each likeness found but between files of one session.
// In the order of the files kept.
template <typename SameBytesOf>
std::vector<CopyBeside> CopiesBeside(const std::vector<KnownFile>& files,
                                     const std::vector<bool>& skip, SameBytesOf&& sameBytes) {
    std::vector<CopyBeside> copies;
    std::unordered_multimap<std::uint64_t, size_t> byLikeness;
    for (const bool ofASession : {true, false}) {
        for (size_t i = 0; i < files.size(); ++i) {
            const KnownFile& file = files[i];
            if (skip[i] || file.whole.state.empty || (file.session != 0) != ofASession) continue;
            const auto printed = byLikeness.equal_range(LikenessKey(file));
            std::optional<CopyBeside> found;
            for (auto entry = printed.first; entry != printed.second && !found; ++entry) {
                const KnownFile& kept = files[entry->second];
                if (!PrintsAlike(kept, file)) continue;
                // Two files of one session that print alike are a copy told at an earlier run.
                const std::optional<bool> same = kept.session != 0 && kept.session == file.session
                                                     ? std::optional<bool>(true)
                                                     : sameBytes(entry->second, i);
                if (same != false) found = CopyBeside{entry->second, i, same.has_value()};
            }
            if (found) {
                copies.push_back(*found);
            } else {
                byLikeness.emplace(LikenessKey(file), i);
            }
        }
    }
    std::stable_sort(copies.begin(), copies.end());
    return copies;
}

bool IsClosed(const RunState& state) {
    return state.lastKind == MessageKind::kClosing || state.lastKind == MessageKind::kExitWarning;
}

// The files still to settle that were joined with a file of no session's that went away now
// (moved ones were found again) are taken as found now: their run waits the grace again. The
// runs are those the files gave with the lost ones still there.
void WaitAgainForLostFiles(std::vector<KnownFile>& present, const std::vector<bool>& leftOut,
                           const std::vector<KnownFile>& removed, const std::vector<bool>& moved,
                           std::int64_t now, std::vector<bool>& dirty) {
    std::vector<LogFileInput> inputs;
    std::vector<size_t> of;  // the present file of each input; kNone for a lost one
    for (size_t i = 0; i < removed.size(); ++i) {
        if (moved[i] || removed[i].session != 0 || removed[i].whole.state.empty) continue;
        bool copyGone = false;  // another file present prints as it did
        for (size_t p = 0; p < present.size() && !copyGone; ++p) {
            copyGone = !leftOut[p] && PrintsAlike(present[p], removed[i]);
        }
        if (copyGone) continue;
        inputs.push_back({std::string_view(), removed[i].name, &removed[i].whole.state});
        of.push_back(kNone);
    }
    if (inputs.empty()) return;
    for (size_t i = 0; i < present.size(); ++i) {
        if (leftOut[i] || present[i].alone || present[i].whole.state.empty) continue;
        inputs.push_back({std::string_view(), present[i].name, &present[i].whole.state});
        of.push_back(i);
    }
    for (const LogRun& run : JoinIntoRuns(inputs)) {
        const bool lacks = std::any_of(run.inputs.begin(), run.inputs.end(),
                                       [&](std::uint32_t input) { return of[input] == kNone; });
        for (const std::uint32_t input : run.inputs) {
            if (!lacks || of[input] == kNone) continue;
            KnownFile& file = present[of[input]];
            if (file.session != 0 || file.seenAt == now) continue;
            file.seenAt = now;
            dirty[of[input]] = true;
        }
    }
}

// The folder's sessions open or waiting, as the count found them: all a run that shows no
// table needs of a folder where nothing changed.
void OpenAsFound(FolderRead& tally, const KioskRecord& kiosk) {
    for (const std::int64_t start : kiosk.openStarts) {
        Session open;
        open.folder = tally.label;
        open.start = UtcTime::FromSeconds(start);
        open.open = true;
        tally.sessions.push_back(std::move(open));
    }
    tally.waiting = kiosk.waiting;
}

// Counts a file into its kiosk's figures of files read, once.
void CountFile(KnownFile& file, Kiosk& kiosk, bool counts) {
    if (file.counted) return;
    file.counted = true;
    if (!counts) return;
    ++kiosk.read.files;
    kiosk.read.unreadableLines += UnreadableLines(file);
}

// Names a file that could not be opened or read, with what the system said; one removed since it
// was listed is not named: nothing of it is lost.
void NotRead(FolderRead& tally, const LogFolder& folder, size_t file) {
    const std::string why = WhyNotRead();
    if (!why.empty()) tally.unreadable.push_back(PathText(folder.PathOf(file)) + ": " + why);
}

}  // namespace

FolderRead TallyFolder(const LogFolder& folder, const KeptFolder* kept, const TallyRules& rules,
                       std::string& buffer) {
    FolderRead tally;
    tally.folder = folder.folder;
    tally.label = FolderLabel(folder.folder);
    const bool keeps = kept != nullptr;
    const bool counts = rules.counting == Counting::kEverything;
#ifdef _WIN32
    std::vector<std::string> names;
    for (const auto& name : folder.names) names.push_back(NameText(name));
#else
    const std::vector<std::string>& names = folder.names;  // the system's bytes already
#endif
    const auto failed = [&](const std::string& why) {
        FolderRead failure;
        failure.folder = tally.folder;
        failure.label = tally.label;
        failure.failure = why;
        return failure;
    };

    const FolderFiles files(folder);
    KioskRecord kiosk;
    std::vector<KnownFile> present;  // the files present: those the count knows, then new ones
    if (keeps) {
        const KioskRecord before = kept->kiosk.value_or(KioskRecord{});
        kiosk = before;
        if (!kept->kiosk) kiosk.counted.countSince = rules.now;
        kiosk.counted.folder = tally.label;
        kiosk.listedNames = names.size();
        kiosk.listedSum = 0;
        for (const std::string& name : names) kiosk.listedSum += KeyedHash(rules.key, name);
        // The same names as last time, no file that may still change changed, and no run's wait
        // over: nothing to read, nothing to join.
        const bool sameListing = kept->kiosk && before.listedNames == kiosk.listedNames &&
                                 before.listedSum == kiosk.listedSum;
        const bool asleep = before.wakeAt == 0 || (rules.now < before.wakeAt &&
                                                   before.wakeAt - rules.now <= rules.graceSeconds);
        if (sameListing && !rules.sessions && asleep) {
            std::vector<KnownFile> watched;
            if (!kept->files(FilesAsked::kUnsettled, watched)) {
                return failed("the kept count cannot be read");
            }
            std::unordered_map<std::string_view, size_t> listed(names.size());
            for (size_t i = 0; i < names.size(); ++i) listed.emplace(names[i], i);
            const bool quiet = std::all_of(watched.begin(), watched.end(), [&](const KnownFile& k) {
                const auto at = listed.find(k.name);
                if (at == listed.end()) return false;
                const auto facts = files.Facts(at->second);
                return facts && facts->size == k.size && facts->modified == k.modified;
            });
            if (quiet) {
                tally.counts.files = static_cast<std::int64_t>(names.size());
                OpenAsFound(tally, before);
                tally.changes.emplace().kiosk = std::move(kiosk);
                return tally;
            }
        }
        // A run that shows no table needs of a closed session alone in its file only its start.
        present.reserve(names.size());
        const FilesAsked asked = rules.sessions ? FilesAsked::kAll : FilesAsked::kToJoin;
        if (kept->kiosk && !kept->files(asked, present)) {
            return failed("the kept count cannot be read");
        }
    }

    // Each known file's place in the listing; the names the count does not know arrive.
    std::vector<size_t> at(present.size(), kNone);
    std::vector<size_t> arriving;
    {
        std::unordered_map<std::string_view, size_t> byName(present.size());
        for (size_t i = 0; i < present.size(); ++i) byName.emplace(present[i].name, i);
        for (size_t i = 0; i < names.size(); ++i) {
            const auto known = byName.find(names[i]);
            if (known == byName.end()) {
                arriving.push_back(i);
            } else {
                at[known->second] = i;
            }
        }
    }
    tally.counts.files = static_cast<std::int64_t>(names.size());
    FolderChanges changes;
    std::vector<KnownFile>& removed = changes.removed;
    std::vector<bool> dirty, unreadable;  // of each present file
    {
        std::vector<KnownFile> listed;
        std::vector<size_t> listedAt;
        for (size_t i = 0; i < present.size(); ++i) {
            if (at[i] == kNone) {
                present[i].goneSince = rules.now;
                removed.push_back(std::move(present[i]));
            } else {
                listed.push_back(std::move(present[i]));
                listedAt.push_back(at[i]);
            }
        }
        present = std::move(listed);
        at = std::move(listedAt);
    }
    dirty.assign(present.size(), false);
    unreadable.assign(present.size(), false);
    // A file seen while the clock ran ahead was seen no later than now: else its run would wait
    // until the clock came back to that time.
    for (size_t i = 0; i < present.size(); ++i) {
        if (present[i].seenAt <= rules.now) continue;
        present[i].seenAt = rules.now;
        dirty[i] = true;
    }
    // Taken out of this run: replaced by other content, or an arrival not told from a copy now.
    std::vector<bool> leftOut(present.size(), false);
    std::vector<size_t> replacedAt;  // their places in the listing, in order
    std::vector<std::pair<size_t, std::string>> firstLineNow;  // files and their beginnings

    // The known files that may still change are asked about, and read on where they grew.
    for (size_t i = 0; i < present.size(); ++i) {
        KnownFile& file = present[i];
        const bool carried = file.printed == 0 && file.print == 0 && file.size > 0;
        if (!carried && !rules.sessions && file.session != 0 && IsClosed(file.whole.state)) {
            continue;  // changes no more: not even asked about
        }
        if (carried) {
            std::string head;  // carried over from a text state: printed once, now
            ReadOnlyFile opened = files.Open(at[i]);
            if (ReadBeginning(opened, head)) {
                Print(file, rules.key, head);
                dirty[i] = true;
            }
            if (!rules.sessions && file.session != 0 && IsClosed(file.whole.state)) continue;
        }
        const std::optional<FileFacts> facts = files.Facts(at[i]);
        if (!facts) {
            unreadable[i] = true;  // read at a later run; its entry stands
            NotRead(tally, folder, at[i]);
            continue;
        }
        if (facts->size == file.size && facts->modified == file.modified) continue;
        ++tally.filesOpened;
        KnownFile grown;
        std::string head;
        const Grown read =
            ReadGrown(files, at[i], file, facts->size, rules.key, grown, head, buffer, tally.bytes);
        if (read == Grown::kUnreadable) {
            unreadable[i] = true;
            NotRead(tally, folder, at[i]);
        } else if (read == Grown::kOther) {
            // Another file under its name: the one known is gone, the other arrives.
            KnownFile was = std::move(file);
            was.goneSince = rules.now;
            removed.push_back(std::move(was));
            arriving.push_back(at[i]);
            replacedAt.push_back(at[i]);
            leftOut[i] = true;
        } else {
            grown.modified = facts->modified;
            // A file whose first line is whole now for the first time may be one removed before.
            if (file.head == 0 && grown.head != 0 && grown.session == 0) {
                firstLineNow.emplace_back(i, std::move(head));
            }
            file = std::move(grown);
            dirty[i] = true;
        }
    }

    // Files new to the count: a file removed before, back under any name, is that file.
    std::sort(arriving.begin(), arriving.end());
    std::sort(replacedAt.begin(), replacedAt.end());
    std::unordered_multimap<std::uint64_t, size_t> removedByHead;  // a folder renamed whole
    for (size_t i = 0; i < removed.size(); ++i) removedByHead.emplace(removed[i].head, i);
    std::vector<KnownFile> gone;
    std::vector<bool> moved(removed.size(), false);  // removed only to be found under a new name
    // A file removed before, back under any name or written whole again, is that file: it keeps
    // the session it was part of. False when the count cannot be read.
    const auto takeBack = [&](KnownFile& file, std::string_view head) {
        if (!keeps || file.session != 0 || !WholeFirstLine(head)) return true;
        const std::uint64_t carried = CarriedHead(head);
        const auto like = [&](const KnownFile& was) {
            return (IsCarried(was) ? was.head == carried : was.head == file.head) &&
                   LikenessTo(was, rules.key, head) != Likeness::kOther;
        };
        KnownFile* back = nullptr;
        for (const std::uint64_t first : {file.head, carried}) {
            const auto sameHead = removedByHead.equal_range(first);
            size_t looked = 0;
            for (auto candidate = sameHead.first; candidate != sameHead.second && back == nullptr &&
                                                  looked++ < kLikeFilesLookedAtMost;
                 ++candidate) {
                if (like(removed[candidate->second])) back = &removed[candidate->second];
            }
        }
        gone.clear();
        if (back == nullptr && kept->kiosk &&
            (!kept->goneWithHead(file.head, gone) ||
             (gone.empty() && !kept->goneWithHead(carried, gone)))) {
            return false;
        }
        const auto before = std::find_if(gone.begin(), gone.end(), like);
        const KnownFile* was = back != nullptr ? back : before != gone.end() ? &*before : nullptr;
        if (was == nullptr) return true;
        if (was->name != file.name) {
            tally.notes.push_back("a file begins as " + was->name +
                                  " did, removed since: taken as that file, under the name " +
                                  file.name);
        }
        file.session = was->session;
        file.opens = was->opens;
        file.counted = was->counted;
        file.goneId = was->goneId;
        if (back != nullptr) {  // moved: its old name goes, and nothing of it stays
            file.seenAt = std::min(file.seenAt, back->seenAt);  // found when it was first found
            moved[static_cast<size_t>(back - removed.data())] = true;
            back->session = 0;
            back->opens = back->counted = false;
        }
        return true;
    };
    for (auto& [i, head] : firstLineNow) {
        if (!takeBack(present[i], head)) return failed("the kept count cannot be read");
    }
    std::string head;
    const size_t firstArrived = present.size();
    // A file not taken now is not in the listing the next run compares with: it arrives again.
    const auto unlist = [&](const std::string& name) {
        --kiosk.listedNames;
        kiosk.listedSum -= KeyedHash(rules.key, name);
    };
    for (const size_t listedAt : arriving) {
        FileFacts facts;
        KnownFile file;
        file.name = names[listedAt];
        file.seenAt = rules.now;
        if (!std::binary_search(replacedAt.begin(), replacedAt.end(), listedAt)) {
            ++tally.filesOpened;  // a file whose content was replaced was opened once already
        }
        // A plain run keeps no count: what it reads is all it asks of a file.
        if (!ReadWhole(files.Open(listedAt), file, head, buffer, tally.bytes,
                       keeps ? &facts : nullptr)) {
            NotRead(tally, folder, listedAt);
            ++tally.counts.unreadableFiles;  // read at a later run; nothing of it is taken now
            if (keeps) unlist(file.name);
            continue;
        }
        file.modified = facts.modified;
        if (keeps) {
            Print(file, rules.key, head);
            if (!takeBack(file, head)) return failed("the kept count cannot be read");
        }
        present.push_back(std::move(file));
        at.push_back(listedAt);
        dirty.push_back(true);
        unreadable.push_back(false);
        leftOut.push_back(false);
    }

    // A file of a session still to settle went away: the run it was part of now lacks it, and
    // waits from now for it to come back, however long ago its other files were found.
    if (keeps) WaitAgainForLostFiles(present, leftOut, removed, moved, rules.now, dirty);

    // The runs of the files present, from what each gave. Of the closed sessions alone in their
    // files, only the latest to start is joined: it settles every run an earlier one would.
    std::vector<LogFileInput> inputs;
    std::vector<size_t> of;  // the file of each input
    size_t latestAlone = kNone;
    const std::vector<CopyBeside> copies = CopiesBeside(present, leftOut, [&](size_t a, size_t b) {
        tally.filesOpened += 2;
        return SameBytes(files, at[a], at[b], buffer);
    });
    std::vector<bool> isCopy(present.size(), false);
    for (const CopyBeside& beside : copies) {
        isCopy[beside.copy] = true;
        KnownFile& file = present[beside.copy];
        if (keeps && !beside.sure && beside.copy >= firstArrived && file.session == 0) {
            // Not told from the file it looks like now: not taken, it arrives again next run. One
            // taken back as a file removed keeps that file's session, which only it holds now.
            leftOut[beside.copy] = true;
            unlist(file.name);
            continue;
        }
        const KnownFile& kept = present[beside.kept];
        if (!keeps || !beside.sure || kept.session == 0 || file.session != 0) continue;
        file.session = kept.session;  // the copy of a counted file: its session's
        file.opens = kept.opens;
        dirty[beside.copy] = true;
        CountFile(file, kiosk.counted, counts);
    }
    const auto later = [&](const KnownFile& a, const KnownFile& b) {
        const std::int64_t first = a.whole.state.first.Seconds();
        const std::int64_t other = b.whole.state.first.Seconds();
        return first != other ? first > other : a.name > b.name;
    };
    for (size_t i = 0; i < present.size(); ++i) {
        KnownFile& file = present[i];
        if (leftOut[i]) continue;
        if (file.alone) {
            if (latestAlone == kNone || later(file, present[latestAlone])) latestAlone = i;
            continue;
        }
        // One not read now still gives its run what it gave, but no figure of this run.
        if (unreadable[i]) {
            ++tally.counts.unreadableFiles;
            if (!file.whole.state.empty && !isCopy[i]) {
                inputs.push_back({std::string_view(), file.name, &file.whole.state});
                of.push_back(i);
            }
            continue;
        }
        tally.counts.unreadableLines += UnreadableLines(file);
        if (file.whole.state.empty) {
            ++tally.counts.unreadableFiles;
            // Nothing of a session in it: counted once, when it can grow no more.
            if (keeps && !file.counted && file.size > 0 && file.offset == file.size) {
                dirty[i] = true;
                if (counts) ++kiosk.counted.read.unreadableFiles;
                CountFile(file, kiosk.counted, counts);
            }
            continue;
        }
        if (isCopy[i]) continue;
        inputs.push_back({std::string_view(), file.name, &file.whole.state});
        of.push_back(i);
    }
    if (latestAlone != kNone) {
        inputs.push_back(
            {std::string_view(), present[latestAlone].name, &present[latestAlone].whole.state});
        of.push_back(latestAlone);
    }
    std::vector<LogRun> runs = JoinIntoRuns(inputs);
    inputs = std::vector<LogFileInput>();  // what they give is in the runs now

    std::vector<std::int64_t> openStarts;
    std::int64_t wakeAt = 0;
    tally.waiting = 0;
    for (const LogRun& run : runs) {
        Session session = SessionOf(run);
        session.folder = tally.label;
        if (keeps) {
            RunFacts facts;
            facts.settled = run.settled;
            facts.unsure = LacksAFile(run.state) || (run.settled && !IsClosed(run.state));
            // Its files, each followed by its copies beside it.
            std::vector<size_t> members;
            size_t openers = 0;  // the first file and its copies: a new session's opening
            std::vector<FileOfRun> sessions;
            for (const std::uint32_t input : run.inputs) {
                members.push_back(of[input]);
                const auto copied =
                    std::equal_range(copies.begin(), copies.end(), CopyBeside{of[input]});
                for (auto copy = copied.first; copy != copied.second; ++copy) {
                    if (copy->sure) members.push_back(copy->copy);
                }
                if (openers == 0) openers = members.size();
                const KnownFile& file = present[of[input]];
                sessions.push_back({file.session, file.opens});
            }
            const std::int64_t known =
                SessionOfRun(sessions, present[of[run.inputs.front()]].whole.state.firstKind ==
                                           MessageKind::kBannerNew);
            for (const std::uint32_t input : run.inputs) {
                const KnownFile& file = present[of[input]];
                facts.lastFound = std::max(facts.lastFound, file.seenAt);
                // Joined only as the run that wrote last before a file whose predecessor was
                // taken away: that predecessor may be another file, still to come.
                facts.unsure =
                    facts.unsure || (input != run.inputs.front() &&
                                     file.whole.state.firstKind == MessageKind::kMissingNotice);
            }
            facts.known = known != 0;
            RunFate fate = FateOf(facts, rules.now, rules.graceSeconds);
            // A new count takes what settled before it began as seen, as it stands: it counts
            // none of it, so nothing waits for a file, and a file that comes later joins it.
            if (!counts && fate == RunFate::kWaiting) fate = RunFate::kNew;
            const bool waits = counts && StillWaits(facts, rules.now, rules.graceSeconds);
            if (waits && fate != RunFate::kOpen) {
                const std::int64_t wake = WakesAt(facts, rules.graceSeconds);
                wakeAt = wakeAt == 0 ? wake : std::min(wakeAt, wake);
            }
            if (fate == RunFate::kOpen || fate == RunFate::kWaiting) {
                openStarts.push_back(session.start.Seconds());
                if (fate == RunFate::kWaiting) ++tally.waiting;
            } else {
                NewSession settled;
                if (fate == RunFate::kNew) {  // counted when the count takes it
                    settled.session = session;
                    settled.counted = counts;
                }
                for (size_t member = 0; member < members.size(); ++member) {
                    const size_t i = members[member];
                    KnownFile& file = present[i];
                    if (file.alone) continue;  // its session's, counted: nothing to change
                    // A file joins a counted session for good only once the run is sure.
                    if (file.session == 0 && fate == RunFate::kKnown && !waits) {
                        file.session = known;
                        dirty[i] = true;
                    }
                    if (fate == RunFate::kNew) {  // it gets its session, given by a guess or none
                        file.opens = member < openers;
                        settled.files.push_back(i);
                        dirty[i] = true;
                    }
                    if (!file.counted) dirty[i] = true;
                    CountFile(file, kiosk.counted, counts);
                }
                if (fate == RunFate::kNew) changes.sessions.push_back(std::move(settled));
            }
        }
        if (!keeps || rules.sessions) tally.sessions.push_back(std::move(session));
    }
    if (!keeps) return tally;

    std::sort(openStarts.begin(), openStarts.end());
    kiosk.openStarts = std::move(openStarts);
    kiosk.waiting = tally.waiting;
    kiosk.wakeAt = wakeAt;
    if (!rules.sessions) OpenAsFound(tally, kiosk);
    std::stable_sort(tally.sessions.begin(), tally.sessions.end(),
                     [](const Session& a, const Session& b) { return a.start < b.start; });

    // What changed goes to the count: the files written, and each new session's files by their
    // place among them.
    std::vector<size_t> placeOf(present.size(), kNone);
    for (size_t i = 0; i < present.size(); ++i) {
        if (!dirty[i] || leftOut[i]) continue;
        placeOf[i] = changes.files.size();
        changes.files.push_back(std::move(present[i]));
    }
    for (NewSession& settled : changes.sessions) {
        for (size_t& file : settled.files) file = placeOf[file];
    }
    const KioskRecord& before = kept->kiosk ? *kept->kiosk : KioskRecord{};
    changes.changed = !kept->kiosk || !changes.files.empty() || !changes.removed.empty() ||
                      !changes.sessions.empty() || before.listedNames != kiosk.listedNames ||
                      before.listedSum != kiosk.listedSum || before.wakeAt != kiosk.wakeAt ||
                      before.openStarts != kiosk.openStarts || before.waiting != kiosk.waiting;
    changes.kiosk = std::move(kiosk);
    tally.changes = std::move(changes);
    return tally;
}
