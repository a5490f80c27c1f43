// The count the report keeps between runs: what it has counted in each kiosk's folder, and
// every log file it knows there, so that counters never go down, a run reads only what is new,
// and each session is counted once whatever order its files arrive in. It grows with the files
// present and those removed in the last kGoneKeptSeconds, not with the whole history.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/sessions/Kiosk.h"
#include "report/reading/LogDigest.h"

// A file removed and put back within this time is known again, and never counted twice.
constexpr std::int64_t kGoneKeptSeconds = 31 * 24 * 3600;

// A log file of a folder as the count knows it. It is told from other files by the print of
// its first line (the banner with its second), and by its name where two prints are the same.
struct KnownFile {
    std::string name;
    std::uint64_t print = 0;
    std::uint64_t size = 0;     // as read
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::uint64_t offset = 0;   // the bytes of its whole lines taken
    FileDigest whole;           // what those lines give
    bool counted = false;       // its session was counted, or taken as seen by a new count
    // It was the first file of a run that was counted: any run it is in later is that session.
    // (A file that only went on a run may join another once a file missing before arrives.)
    bool first = false;
    // The hash of the name of the first file of the settled run it went on (0: none): once that
    // file is removed, a run of the files that followed it is still that session.
    std::uint64_t wentOn = 0;
    std::int64_t goneSince = 0;  // seconds since 1970 when it was first missed; 0: present

    bool Present() const { return goneSince == 0; }
    // Its session settled and counted, and nothing after its whole lines: it changes no more.
    bool Finished() const { return counted && offset == size; }
};

// What a state of the first format knew of a folder: every session that started before from
// was counted, and the files of the settled ones after it are in seen. Read once, then the
// files are known one by one.
struct EarlierCount {
    std::int64_t from = 0;
    std::set<std::pair<std::int64_t, std::string>> seen;  // first line's second, name
};

// Where a file starts among a folder's runs: its first line's second, then its name.
struct StartKey {
    std::int64_t first = 0;
    std::string name;

    bool operator<(const StartKey& other) const {
        return first != other.first ? first < other.first : name < other.name;
    }
};

// The files of a folder that change no more, as the state's text holds them, unparsed: read
// only when the folder's listing is not theirs and the others' alone, and then only those a
// new file can join or that are gone. Most stand alone, a closed session in one file: no file
// that arrives can join them, and only the latest of them tells the runs before it settled.
struct FinishedFiles {
    std::shared_ptr<const std::string> source;  // the text the pieces lie in
    std::vector<std::string_view> pieces;       // whole lines
    std::uint64_t count = 0;                    // how many files
    std::uint64_t names = 0;                    // the xor of the hashes of their names
    // The latest start of the files standing alone; with atMost, none starts later.
    std::optional<StartKey> latest;
    bool atMost = false;
};

struct FolderCount {
    Kiosk counted;                 // its label and the figures counted since counted.countSince
    std::vector<KnownFile> files;  // every file known, but those still in finished
    FinishedFiles finished;
    std::optional<EarlierCount> earlier;
    // When the sessions still open started, as the last run found them: a folder where nothing
    // changed since has the same, and need not join its runs again.
    std::vector<std::int64_t> openStarts;
};

// JSON Lines the last run appends: what the file held before, and how many bytes they are
// (kept beside it, in FILE.pending, until they are all in).
struct PendingLines {
    std::uint64_t before = 0;
    std::uint64_t length = 0;
};

struct CountState {
    std::map<std::string, FolderCount> folders;  // by label
    std::optional<PendingLines> pending;
    // The sessions whose lines the JSON Lines held when a new count began, by the key of their
    // line: when they settle, they are counted, and not appended again. Kept as long as a file
    // removed is known, then forgotten.
    std::multiset<std::uint64_t> linesHeld;
    std::int64_t linesHeldUntil = 0;  // seconds since 1970
};

// The state as text, sealed with a hash of itself, handed to put piece by piece: a fleet's
// state is megabytes, most of it the finished files as they were read.
void PutCountState(const CountState& state, const std::function<void(std::string_view)>& put);
std::string CountStateText(const CountState& state);

// Adds the finished files a folder's count still holds as text to its files.
void ParseFinished(FolderCount& folder);

// Adds to a folder's files those of its finished files that a file new to it can join, those
// not listed (removed since), and the latest that stands alone; the others stay text, and the
// hashes of their names go into unread, in order. listed holds the NameHash of each name the
// folder lists, in order. False, with nothing changed, when the latest that stands alone is
// not listed: all are to be parsed then.
bool SplitFinished(FolderCount& folder, const std::vector<std::uint64_t>& listed,
                   std::vector<std::uint64_t>& unread);

// The hash of a file's name: a folder's finished files are summed by it, and known by it
// while they stay text.
std::uint64_t NameHash(std::string_view name);

enum class StateRead { kRead, kDamaged, kNewer };

// The state the text holds (of this format or the first); nothing, with the reason in why,
// when it is damaged, cut short, empty or not a state of this report (kDamaged), or of a
// format newer than this report knows (kNewer).
// The finished files are left in text, which their counts share.
std::optional<CountState> ParseCountState(std::string text, std::string& why, StateRead& read);

// A 64-bit FNV-1a hash, for names, prints and the seal of the formats before the fourth.
std::uint64_t TextHash(std::string_view text, std::uint64_t hash = 14695981039346656037ull);
