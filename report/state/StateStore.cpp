/*
 * Keeps the report's count between runs in one SQLite database, behind one connection and one
 * mutex. Create builds the schema and a new hash key, and Open checks the application id and
 * user_version, reads the key and upgrades a version-1 state; both then call Prepare, which
 * compiles the 24 statements that every read and write method reuses by binding, stepping and
 * resetting. Helpers in the anonymous namespace turn rows into Kiosk, KioskRecord and KnownFile
 * values and back, and their column positions must match the SQL texts. Every failure passes
 * through Fail, which keeps the database's problem text and returns false, so calls chain as
 * `Run() || Fail("")`.
 */
#include "report/state/StateStore.h"

#include <sqlite3.h>

#include <cstring>

namespace {

// "VSHR": a database of another program is told from this report's by it.
constexpr std::int64_t kApplicationId = 0x56534852;
// The schema's version: a state of a newer report is refused, never written over.
// 2: a file knows whether it is the first of its session's files.
constexpr std::int64_t kSchemaVersion = 2;
// A second writer (an operator's query holding the file a moment) is waited for this long.
constexpr int kBusyWaitMs = 10000;

// The schema: what the count keeps. Every count and size is a 64-bit integer.
constexpr char kSchema[] = R"sql(
CREATE TABLE hash_key (      -- the secret the names' and contents' hashes are keyed with
    k0 INTEGER NOT NULL,
    k1 INTEGER NOT NULL
);
CREATE TABLE kiosk (         -- a folder of logs: one kiosk
    id INTEGER PRIMARY KEY,
    folder BLOB NOT NULL UNIQUE,            -- as the report found it: the system's bytes
    label TEXT NOT NULL,                    -- its name in every output
    count_since INTEGER NOT NULL,           -- when its count began (seconds since 1970)
    listed_names INTEGER NOT NULL DEFAULT 0,  -- its listing when last read: how many names,
    listed_sum INTEGER NOT NULL DEFAULT 0,    -- and the sum of their keyed hashes
    wake_at INTEGER NOT NULL DEFAULT 0,       -- when a run waiting for a late file stops waiting
    open_starts TEXT NOT NULL DEFAULT '',     -- when its sessions still open started
    waiting INTEGER NOT NULL DEFAULT 0        -- how many of them wait for a late file
);
CREATE TABLE counter (       -- what each kiosk counted: only ever added to
    kiosk INTEGER PRIMARY KEY REFERENCES kiosk,
    sessions INTEGER NOT NULL DEFAULT 0,
    ended INTEGER NOT NULL DEFAULT 0, no_reply INTEGER NOT NULL DEFAULT 0,
    kiosk_gone INTEGER NOT NULL DEFAULT 0, closed INTEGER NOT NULL DEFAULT 0,
    not_found INTEGER NOT NULL DEFAULT 0, send_failed INTEGER NOT NULL DEFAULT 0,
    windows_ended INTEGER NOT NULL DEFAULT 0, unknown INTEGER NOT NULL DEFAULT 0,
    unclean INTEGER NOT NULL DEFAULT 0, trouble INTEGER NOT NULL DEFAULT 0,
    first_start INTEGER NOT NULL DEFAULT 0, last_start INTEGER NOT NULL DEFAULT 0,
    le_1 INTEGER NOT NULL DEFAULT 0, le_5 INTEGER NOT NULL DEFAULT 0,
    le_10 INTEGER NOT NULL DEFAULT 0, le_30 INTEGER NOT NULL DEFAULT 0,
    le_60 INTEGER NOT NULL DEFAULT 0, le_300 INTEGER NOT NULL DEFAULT 0,
    le_900 INTEGER NOT NULL DEFAULT 0, le_1800 INTEGER NOT NULL DEFAULT 0,
    le_3600 INTEGER NOT NULL DEFAULT 0, le_7200 INTEGER NOT NULL DEFAULT 0,
    duration_sum INTEGER NOT NULL DEFAULT 0,
    files_read INTEGER NOT NULL DEFAULT 0, files_unreadable INTEGER NOT NULL DEFAULT 0,
    lines_unreadable INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE session (       -- a session, once it settled: counted once, whatever its files do
    id INTEGER PRIMARY KEY,
    kiosk INTEGER NOT NULL REFERENCES kiosk,
    first_file BLOB NOT NULL,               -- what the session is: its kiosk and its first file
    start INTEGER NOT NULL,                 -- its first and last lines when it settled
    end INTEGER NOT NULL,
    page TEXT NOT NULL,
    outcome TEXT NOT NULL,
    clean INTEGER NOT NULL,
    settled_at INTEGER NOT NULL,
    counted INTEGER NOT NULL,               -- 0: it settled before the count began
    line TEXT NOT NULL DEFAULT 'none',      -- its JSON line: appended, held (there already), none
    UNIQUE (kiosk, first_file)
);
CREATE TABLE file (          -- a log file present at the last run
    kiosk INTEGER NOT NULL REFERENCES kiosk,
    name BLOB NOT NULL,
    head INTEGER NOT NULL,                  -- keyed hash of its first line
    print INTEGER NOT NULL,                 -- keyed hash of its first `printed` bytes
    printed INTEGER NOT NULL,
    size INTEGER NOT NULL,
    modified INTEGER NOT NULL,              -- nanoseconds since 1970
    taken INTEGER NOT NULL,                 -- how far it was read: its whole lines
    first_at INTEGER, last_at INTEGER,      -- what those lines give (NULL: no line of a session)
    first_kind INTEGER, last_kind INTEGER,
    page BLOB, ignored INTEGER NOT NULL, cause INTEGER,
    own_way INTEGER NOT NULL, shut_down INTEGER NOT NULL, unreadable INTEGER NOT NULL,
    session INTEGER REFERENCES session,     -- the session it belongs to, for good
    counted INTEGER NOT NULL,               -- in its kiosk's counts of files and lines read
    seen_at INTEGER NOT NULL,               -- when a run found it
    opens INTEGER NOT NULL DEFAULT 0,       -- the first of its session's files: its run is that
    PRIMARY KEY (kiosk, name)
) WITHOUT ROWID;
CREATE INDEX file_unsettled ON file (kiosk) WHERE session IS NULL;
CREATE TABLE gone_file (     -- a file removed: back under any name, it is the file it was
    id INTEGER PRIMARY KEY,
    kiosk INTEGER NOT NULL REFERENCES kiosk,
    name BLOB NOT NULL,
    head INTEGER NOT NULL, print INTEGER NOT NULL, printed INTEGER NOT NULL,
    session INTEGER REFERENCES session,
    counted INTEGER NOT NULL,
    gone_since INTEGER NOT NULL,
    opens INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX gone_file_head ON gone_file (kiosk, head);
CREATE TABLE held_line (     -- after a new count: sessions still open whose line the file has
    kiosk INTEGER NOT NULL REFERENCES kiosk,
    start INTEGER NOT NULL,
    PRIMARY KEY (kiosk, start)
) WITHOUT ROWID;
CREATE TABLE pending_lines ( -- JSON Lines named by the state and not yet all appended
    before INTEGER NOT NULL,
    length INTEGER NOT NULL
);
)sql";

// The counter table's columns, in the order CounterValues gives them.
constexpr const char* kCounterColumns[] = {"sessions",
                                           "ended",
                                           "no_reply",
                                           "kiosk_gone",
                                           "closed",
                                           "not_found",
                                           "send_failed",
                                           "windows_ended",
                                           "unknown",
                                           "unclean",
                                           "trouble",
                                           "first_start",
                                           "last_start",
                                           "le_1",
                                           "le_5",
                                           "le_10",
                                           "le_30",
                                           "le_60",
                                           "le_300",
                                           "le_900",
                                           "le_1800",
                                           "le_3600",
                                           "le_7200",
                                           "duration_sum",
                                           "files_read",
                                           "files_unreadable",
                                           "lines_unreadable"};
// 27 names, counted from the list itself, so adding a name here changes every statement built from
// it.
constexpr int kCounters = sizeof(kCounterColumns) / sizeof(kCounterColumns[0]);
// With 27 columns listed, the assert holds only while kOutcomeCount plus the number of duration
// buckets is 18. Adding an outcome or a bucket without a column, or a column without a field,
// stops the build.
static_assert(kCounters == 1 + kOutcomeCount + 4 + kDurationBuckets.size() + 4,
              "a column for every figure a kiosk counts");

// Flattens a kiosk's figures in exactly the order of kCounterColumns: sessions, one per outcome,
// unclean, trouble, the first and last start in seconds, one per duration bucket, then the sum and
// the three read figures. SaveKiosk binds values[i] to the parameter ?(i+1) of the column of the
// same index, and TakeCounters walks the same order back, so all three must change together.
std::vector<std::int64_t> CounterValues(const Kiosk& k) {
    std::vector<std::int64_t> values{k.sessions};
    values.insert(values.end(), k.byOutcome.begin(), k.byOutcome.end());
    values.insert(values.end(),
                  {k.unclean, k.trouble, k.firstStart.Seconds(), k.lastStart.Seconds()});
    values.insert(values.end(), k.durationsAtMost.begin(), k.durationsAtMost.end());
    values.insert(values.end(),
                  {k.durationSum, k.read.files, k.read.unreadableFiles, k.read.unreadableLines});
    return values;
}

// Reads the counters from column first of a row on.
void TakeCounters(const Statement& row, int first, Kiosk& k) {
    // `at` moves one column per field in the order CounterValues wrote them. FindKiosk starts it
    // at 8, after the kiosk's own columns, and Kiosks starts it at 2, after label and count_since.
    int at = first;
    k.sessions = row.Int(at++);
    for (auto& n : k.byOutcome) n = row.Int(at++);
    k.unclean = row.Int(at++);
    k.trouble = row.Int(at++);
    k.firstStart = UtcTime::FromSeconds(row.Int(at++));
    k.lastStart = UtcTime::FromSeconds(row.Int(at++));
    for (auto& n : k.durationsAtMost) n = row.Int(at++);
    k.durationSum = row.Int(at++);
    k.read.files = row.Int(at++);
    k.read.unreadableFiles = row.Int(at++);
    k.read.unreadableLines = row.Int(at++);
}

// Joins the counter column names with ", ", each given the prefix. For example, "c." gives
// "c.sessions, c.ended, …, c.lines_unreadable", which is how the joined kiosk queries name the
// counter table's columns.
std::string CounterList(const char* prefix) {
    std::string list;
    for (const char* column : kCounterColumns) {
        if (!list.empty()) list += ", ";
        list += prefix;
        list += column;
    }
    return list;
}

// Writes the open sessions' starts as decimal numbers separated by single spaces: {100, 250}
// becomes "100 250". An empty list gives the empty text, the column's default.
std::string StartsText(const std::vector<std::int64_t>& starts) {
    std::string text;
    for (const std::int64_t start : starts) {
        if (!text.empty()) text += ' ';
        text += std::to_string(start);
    }
    return text;
}

// Reads StartsText's form back. strtoll skips leading spaces, so "100 250" gives {100, 250}. An
// empty text gives an empty list, and parsing stops at the first text that is not a number: "100 x
// 5" gives {100}.
std::vector<std::int64_t> StartsOf(const std::string& text) {
    std::vector<std::int64_t> starts;
    const char* at = text.c_str();
    while (*at != '\0') {
        char* end = nullptr;
        const long long start = std::strtoll(at, &end, 10);
        if (end == at) break;
        starts.push_back(start);
        at = end;
    }
    return starts;
}

// Positions matter. FileOf reads these as columns 0 to 20, and BindFile binds them as parameters 2
// to 22, after the kiosk at 1. A column added or moved here has to move in both.
constexpr char kFileColumns[] =
    "name, head, print, printed, size, modified, taken, first_at, last_at, first_kind, "
    "last_kind, page, ignored, cause, own_way, shut_down, unreadable, session, counted, seen_at, "
    "opens";
// Counts the kinds from 0 through kWindowsEnded. FileOf reads any stored kind outside 0 to
// kMessageKinds−1 as kOther.
constexpr int kMessageKinds = static_cast<int>(MessageKind::kWindowsEnded) + 1;

// Turns one file row, in kFileColumns order, into a KnownFile. Hashes, sizes and the offset are
// unsigned but stored as signed 64-bit integers, so the casts carry the bit pattern both ways, and
// a hash above INT64_MAX comes back unchanged. A NULL session comes back as 0. A cause that is
// NULL or out of range leaves s.cause unset.
KnownFile FileOf(const Statement& row) {
    KnownFile k;
    k.name = row.Bytes(0);
    k.head = static_cast<std::uint64_t>(row.Int(1));
    k.print = static_cast<std::uint64_t>(row.Int(2));
    k.printed = static_cast<std::uint64_t>(row.Int(3));
    k.size = static_cast<std::uint64_t>(row.Int(4));
    k.modified = row.Int(5);
    k.offset = static_cast<std::uint64_t>(row.Int(6));
    RunState& s = k.whole.state;
    // BindFile writes first_at, last_at and both kinds as NULL together, so testing first_at alone
    // tells whether the lines gave anything of a session.
    s.empty = row.IsNull(7);
    if (!s.empty) {
        s.first = UtcTime::FromSeconds(row.Int(7));
        s.last = UtcTime::FromSeconds(row.Int(8));
        const auto kind = [&](int column) {
            const std::int64_t value = row.Int(column);
            // Guards the enum cast: a negative value, or one past the last kind, becomes kOther
            // instead of an unnamed MessageKind.
            return value >= 0 && value < kMessageKinds ? static_cast<MessageKind>(value)
                                                       : MessageKind::kOther;
        };
        s.firstKind = kind(9);
        s.lastKind = kind(10);
    }
    // A NULL page and an empty page stay apart: pageFound records which one it was, and BindFile
    // writes NULL back only when pageFound is false.
    s.pageFound = !row.IsNull(11);
    s.page = row.Bytes(11);
    s.ignoredMessages = row.Int(12);
    if (!row.IsNull(13) && row.Int(13) >= 0 && row.Int(13) < kOutcomeCount) {
        s.cause = static_cast<Outcome>(row.Int(13));
    }
    s.wentOwnWay = row.Int(14) != 0;
    s.shutDown = row.Int(15) != 0;
    k.whole.unreadable = row.Int(16);
    k.session = row.IsNull(17) ? 0 : row.Int(17);
    k.counted = row.Int(18) != 0;
    k.seenAt = row.Int(19);
    k.opens = row.Int(20) != 0;
    return k;
}

// A file as a run that joins files needs it: a closed session alone in its file (most of a
// kiosk's) only as its start, read from the row without the rest of what its lines gave.
KnownFile JoinableFileOf(const Statement& row) {
    // A NULL kind maps to −1, which matches no MessageKind, so a file without session lines never
    // passes the test below.
    const auto kind = [&](int column) { return row.IsNull(column) ? -1 : row.Int(column); };
    // A file stands alone when it has a session, its first line is a new banner and its last is a
    // closing, and its print and printed are not both 0. Such a row keeps only its name, hashes,
    // size, times, the two kinds, session, counted and opens; its offset, modified time, page,
    // flags, unreadable count and seenAt stay at their defaults.
    const bool standsAlone = !row.IsNull(17) &&
                             kind(10) == static_cast<int>(MessageKind::kClosing) &&
                             kind(9) == static_cast<int>(MessageKind::kBannerNew) &&
                             !(row.Int(3) == 0 && row.Int(2) == 0);  // printed
    // Any other row is read whole, as a plain Files call would read it.
    if (!standsAlone) return FileOf(row);
    KnownFile k;
    // The alone flag makes SaveFiles refuse this value, since writing it back would overwrite the
    // row's other columns with defaults.
    k.alone = true;
    k.name = row.Bytes(0);
    k.head = static_cast<std::uint64_t>(row.Int(1));
    k.print = static_cast<std::uint64_t>(row.Int(2));
    k.printed = static_cast<std::uint64_t>(row.Int(3));
    k.size = static_cast<std::uint64_t>(row.Int(4));  // with its print, tells a copy of it
    RunState& s = k.whole.state;
    s.empty = false;
    s.first = UtcTime::FromSeconds(row.Int(7));
    s.last = UtcTime::FromSeconds(row.Int(8));
    // The kinds are set from what the test above already checked, with no second read.
    s.firstKind = MessageKind::kBannerNew;
    s.lastKind = MessageKind::kClosing;
    k.session = row.Int(17);
    k.counted = row.Int(18) != 0;
    k.opens = row.Int(20) != 0;
    return k;
}

// Binds one file for upsertFile: the kiosk at 1 and kFileColumns at 2 to 22. An empty state writes
// four NULLs, which FileOf reads back as empty. A missing cause and a session of 0 both become
// NULL, and the booleans become 0 or 1.
void BindFile(Statement& upsert, std::int64_t kiosk, const KnownFile& k) {
    const RunState& s = k.whole.state;
    upsert.Bind(1, kiosk).Bind(2, std::string_view(k.name));
    upsert.Bind(3, static_cast<std::int64_t>(k.head)).Bind(4, static_cast<std::int64_t>(k.print));
    upsert.Bind(5, static_cast<std::int64_t>(k.printed)).Bind(6, static_cast<std::int64_t>(k.size));
    upsert.Bind(7, k.modified).Bind(8, static_cast<std::int64_t>(k.offset));
    if (s.empty) {
        upsert.BindNull(9).BindNull(10).BindNull(11).BindNull(12);
    } else {
        upsert.Bind(9, s.first.Seconds()).Bind(10, s.last.Seconds());
        upsert.Bind(11, static_cast<std::int64_t>(s.firstKind));
        upsert.Bind(12, static_cast<std::int64_t>(s.lastKind));
    }
    if (s.pageFound) {
        upsert.Bind(13, std::string_view(s.page));
    } else {
        upsert.BindNull(13);
    }
    upsert.Bind(14, s.ignoredMessages);
    upsert.Bind(15,
                s.cause ? std::optional<std::int64_t>(static_cast<int>(*s.cause)) : std::nullopt);
    upsert.Bind(16, std::int64_t{s.wentOwnWay}).Bind(17, std::int64_t{s.shutDown});
    upsert.Bind(18, k.whole.unreadable);
    upsert.Bind(19, k.session != 0 ? std::optional<std::int64_t>(k.session) : std::nullopt);
    upsert.Bind(20, std::int64_t{k.counted}).Bind(21, k.seenAt).Bind(22, std::int64_t{k.opens});
}

}  // namespace

// Hands the message to the database, then takes the problem text it reports. damaged only ever
// turns on here, so once any failure shows damage, Damaged() stays true. Fail always returns
// false.
bool StateStore::Fail(const std::string& what) {
    db.Fail(what);
    problem = db.Problem();
    damaged = damaged || db.Damaged();
    return false;
}

bool StateStore::Create(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    if (!db.Open(path, true)) {
        problem = db.Problem();
        return false;
    }
    const std::string version = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    if (!NewHashKey(key)) {
        problem = "no randomness for its key";
        return false;
    }
    if (!db.Run("BEGIN") || !db.Run(kSchema) || !db.Run(version.c_str())) return Fail("");
    Statement insert;
    if (!insert.Prepare(db, "INSERT INTO hash_key VALUES (?, ?)")) return Fail("");
    insert.Bind(1, static_cast<std::int64_t>(key.words[0]))
        .Bind(2, static_cast<std::int64_t>(key.words[1]));
    if (!insert.Run() || !db.Run("COMMIT")) return Fail("");
    return Prepare();
}

bool StateStore::Open(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    if (!db.Open(path, false)) {
        problem = db.Problem();
        return false;
    }
    sqlite3_busy_timeout(db.Get(), kBusyWaitMs);
    Statement pragma;
    std::int64_t application = 0, version = 0;
    if (!pragma.Prepare(db, "PRAGMA application_id")) return Fail("");
    if (pragma.Step()) application = pragma.Int(0);
    if (!pragma.Ok()) return Fail("");
    Statement user;
    if (!user.Prepare(db, "PRAGMA user_version")) return Fail("");
    if (user.Step()) version = user.Int(0);
    if (!user.Ok()) return Fail("");
    pragma.Finalize();
    user.Finalize();
    if (application != kApplicationId) {
        damaged = foreign = true;
        problem = "not a state of this report";
        return false;
    }
    if (version > kSchemaVersion) {
        newer = true;
        problem = "a state of a newer report (version " + std::to_string(version) +
                  "; this one reads " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    // For example, version 2 goes from ReadKey straight to Prepare, while version 1 runs Upgrade
    // in between.
    return ReadKey() && (version == kSchemaVersion || Upgrade()) && Prepare();
}

// A state of the first schema: its files learn which is the first of its session, as the
// session names it. Another run may have done so while this one waited for the file.
bool StateStore::Upgrade() {
    // BEGIN IMMEDIATE takes the write lock before user_version is read again. If another run
    // finished the upgrade meanwhile, the version read is 2 and only an empty COMMIT runs. Any
    // version other than 1 likewise changes nothing.
    if (!db.Run("BEGIN IMMEDIATE")) return Fail("");
    Statement user;
    if (!user.Prepare(db, "PRAGMA user_version")) return Fail("");
    const std::int64_t version = user.Step() ? user.Int(0) : 0;
    if (!user.Ok()) return Fail("");
    user.Finalize();
    // All steps, including the new user_version, run in one transaction: a state is either wholly
    // version 2 or still version 1. The last UPDATE handles sessions that no present or gone file
    // opens. Per session it numbers the present files by first_at, with name breaking ties, and
    // marks the first one.
    const char* const kToTwo = R"sql(
ALTER TABLE file ADD COLUMN opens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE gone_file ADD COLUMN opens INTEGER NOT NULL DEFAULT 0;
UPDATE file SET opens = 1 WHERE EXISTS
    (SELECT 1 FROM session s WHERE s.id = file.session AND s.first_file = file.name);
UPDATE gone_file SET opens = 1 WHERE EXISTS
    (SELECT 1 FROM session s WHERE s.id = gone_file.session AND s.first_file = gone_file.name);
-- A session whose first file went under another name: its earliest file present opens it.
UPDATE file SET opens = 1 WHERE (kiosk, name) IN (SELECT kiosk, name FROM (
    SELECT kiosk, name, ROW_NUMBER() OVER (PARTITION BY session ORDER BY first_at, name) AS n
    FROM file WHERE session IN (SELECT id FROM session EXCEPT SELECT session FROM file WHERE opens
                                EXCEPT SELECT session FROM gone_file WHERE opens)) WHERE n = 1);
PRAGMA user_version = 2;
)sql";
    // Fail runs before ROLLBACK so that the problem kept is the failing step's, not the
    // rollback's. The rollback's own result is dropped.
    if (version == 1 && !db.Run(kToTwo)) {
        Fail("");
        (void)db.Run("ROLLBACK");
        return false;
    }
    return db.Run("COMMIT") || Fail("");
}

// Only the first row is read. A table with no row is no database error, so it is reported as
// damaged and foreign with its own text. A failed step, by contrast, goes through Fail.
bool StateStore::ReadKey() {
    Statement read;
    if (!read.Prepare(db, "SELECT k0, k1 FROM hash_key")) return Fail("");
    if (!read.Step()) {
        if (read.Ok()) {
            damaged = foreign = true;
            problem = "damaged: it has no key";
            return false;
        }
        return Fail("");
    }
    key.words[0] = static_cast<std::uint64_t>(read.Int(0));
    key.words[1] = static_cast<std::uint64_t>(read.Int(1));
    return true;
}

// Create reaches this without the busy wait, so it is set here as well. A negative cache_size
// counts kibibytes in SQLite, so −8192 allows about 8 MiB.
bool StateStore::Prepare() {
    sqlite3_busy_timeout(db.Get(), kBusyWaitMs);
    // A run's changes are a few pages; a first run's fill the cache, which spills to the file.
    if (!db.Run("PRAGMA cache_size = -8192")) return Fail("");
    const std::string counters = CounterList("");
    std::string setCounters;
    // Builds "sessions = ?1, ended = ?2, …, lines_unreadable = ?27", leaving ?28 (kCounters + 1)
    // for the kiosk id. The numbered parameters let SaveKiosk bind values[i] to i + 1.
    for (int i = 0; i < kCounters; ++i) {
        setCounters +=
            std::string(i ? ", " : "") + kCounterColumns[i] + " = ?" + std::to_string(i + 1);
    }
    // Eight kiosk columns come first, then the 27 counters, and the folder is appended last at
    // column 35. FindKiosk reads that column as 8 + kCounters.
    const std::string kioskColumns =
        "k.id, k.label, k.count_since, k.listed_names, k.listed_sum, k.wake_at, k.open_starts, "
        "k.waiting, " +
        CounterList("c.");
    const std::string fileColumns = kFileColumns;
    const std::string statements[] = {
        "SELECT " + kioskColumns +
            ", k.folder FROM kiosk k JOIN counter c ON c.kiosk = k.id WHERE k.folder = ?",
        "INSERT INTO kiosk (folder, label, count_since) VALUES (?, ?, ?)",
        "INSERT INTO counter (kiosk) VALUES (?)",
        "UPDATE kiosk SET listed_names = ?1, listed_sum = ?2, wake_at = ?3, open_starts = ?4, "
        "waiting = ?5, folder = ?7, label = ?8 WHERE id = ?6",
        "UPDATE counter SET " + setCounters + " WHERE kiosk = ?" + std::to_string(kCounters + 1),
        "SELECT " + fileColumns + " FROM file WHERE kiosk = ?",
        "SELECT " + fileColumns + " FROM file WHERE kiosk = ? AND session IS NULL",
        // A few are enough to tell a file back: no program's files that all begin alike can
        // make a run look through thousands.
        "SELECT id, name, head, print, printed, session, counted, gone_since, opens FROM gone_file "
        "WHERE kiosk = ? AND head = ? LIMIT 16",
        "SELECT k.label, k.count_since, " + CounterList("c.") +
            " FROM kiosk k JOIN counter c ON c.kiosk = k.id",
        "SELECT id FROM session WHERE kiosk = ? AND first_file = ?",
        // One statement for a session new to the count; one the count holds already is refused.
        "INSERT INTO session (kiosk, first_file, start, end, page, outcome, clean, settled_at, "
        "counted, line) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (kiosk, first_file) DO NOTHING",
        "INSERT OR REPLACE INTO file (kiosk, " + fileColumns +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "DELETE FROM file WHERE kiosk = ? AND name = ?",
        "INSERT INTO gone_file (kiosk, name, head, print, printed, session, counted, gone_since, "
        "opens) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "DELETE FROM gone_file WHERE id = ?",
        "SELECT start FROM held_line WHERE kiosk = ? ORDER BY start",
        "DELETE FROM held_line WHERE kiosk = ?",
        "INSERT OR IGNORE INTO held_line (kiosk, start) VALUES (?, ?)",
        "SELECT before, length FROM pending_lines",
        // With a WHERE: a delete that finds no row then writes no page.
        "DELETE FROM pending_lines WHERE length >= 0",
        "INSERT INTO pending_lines (before, length) VALUES (?, ?)",
        "BEGIN IMMEDIATE",
        "COMMIT",
        "ROLLBACK",
    };
    // The i-th text here prepares the i-th member Statements() lists, so the two lists must keep
    // one order. A swap would, for example, leave findKiosk holding an INSERT.
    const std::vector<Statement*> prepared = Statements();
    static_assert(sizeof(statements) / sizeof(statements[0]) == 24, "a slot for every statement");
    for (size_t i = 0; i < prepared.size(); ++i) {
        if (!prepared[i]->Prepare(db, statements[i].c_str())) return Fail("");
    }
    return true;
}

// Prepare relies on this order, and Close uses the same list to finalize every statement before
// closing.
std::vector<Statement*> StateStore::Statements() {
    return {&findKiosk,     &insertKiosk,    &insertCounter, &updateKiosk, &updateCounter,
            &filesAll,      &filesUnsettled, &goneWithHead,  &allKiosks,   &findSession,
            &insertSession, &upsertFile,     &deleteFile,    &insertGone,  &deleteGone,
            &heldStarts,    &clearHeld,      &insertHeld,    &readPending, &clearPending,
            &insertPending, &begin,          &commit,        &rollback};
}

void StateStore::Close() {
    std::lock_guard<std::mutex> hold(lock);
    // The file is let go only once no statement holds it: on Windows it cannot be renamed
    // or removed before.
    for (Statement* statement : Statements()) statement->Finalize();
    db.Close();
}

// Begin runs BEGIN IMMEDIATE, which takes SQLite's write lock at once. A second writer therefore
// waits here, for up to the 10 s busy wait, rather than at its first write.
bool StateStore::Begin() {
    std::lock_guard<std::mutex> hold(lock);
    return begin.Run() || Fail("");
}

bool StateStore::Commit() {
    std::lock_guard<std::mutex> hold(lock);
    return commit.Run() || Fail("");
}

// Works whether or not a transaction is open. A rollback failure is not reported.
void StateStore::Rollback() {
    std::lock_guard<std::mutex> hold(lock);
    if (sqlite3_get_autocommit(db.Get()) == 0) (void)rollback.Run();  // nothing to undo otherwise
}

// Matches the folder's bytes exactly; folder is UNIQUE, so at most one row comes back. The result
// is cleared first, so a folder not found gives true with an empty optional.
bool StateStore::FindKiosk(const std::string& folder, std::optional<KioskRecord>& kiosk) {
    std::lock_guard<std::mutex> hold(lock);
    findKiosk.Bind(1, std::string_view(folder));
    kiosk.reset();
    if (findKiosk.Step()) {
        KioskRecord& k = kiosk.emplace();
        k.id = findKiosk.Int(0);
        // Column 1 is the label: counted.folder carries the label, and k.folder gets the folder's
        // bytes from the last column.
        k.counted.folder = findKiosk.Bytes(1);
        k.counted.countSince = findKiosk.Int(2);
        k.listedNames = static_cast<std::uint64_t>(findKiosk.Int(3));
        k.listedSum = static_cast<std::uint64_t>(findKiosk.Int(4));
        k.wakeAt = findKiosk.Int(5);
        k.openStarts = StartsOf(findKiosk.Bytes(6));
        k.waiting = findKiosk.Int(7);
        TakeCounters(findKiosk, 8, k.counted);
        k.folder = findKiosk.Bytes(8 + kCounters);
    }
    const bool ok = findKiosk.Ok();
    findKiosk.Reset();
    return ok || Fail("");
}

// kUnsettled reads only the files without a session, through the partial index; any other request
// reads all of the kiosk's files, and kToJoin reads them through JoinableFileOf. Files are
// appended to what the vector already holds.
bool StateStore::Files(std::int64_t kiosk, FilesAsked asked, std::vector<KnownFile>& files) {
    std::lock_guard<std::mutex> hold(lock);
    Statement& query = asked == FilesAsked::kUnsettled ? filesUnsettled : filesAll;
    query.Bind(1, kiosk);
    while (query.Step()) {
        files.push_back(asked == FilesAsked::kToJoin ? JoinableFileOf(query) : FileOf(query));
    }
    const bool ok = query.Ok();
    query.Reset();
    return ok || Fail("");
}

// Reads at most 16 gone files sharing the head hash, keeping only what identifies them. goneId is
// set to the gone row's id, so when SaveFiles writes such a file back as present, it deletes that
// gone row. Results are appended.
bool StateStore::GoneWithHead(std::int64_t kiosk, std::uint64_t head,
                              std::vector<KnownFile>& gone) {
    std::lock_guard<std::mutex> hold(lock);
    goneWithHead.Bind(1, kiosk).Bind(2, static_cast<std::int64_t>(head));
    while (goneWithHead.Step()) {
        KnownFile k;
        k.goneId = goneWithHead.Int(0);
        k.name = goneWithHead.Bytes(1);
        k.head = static_cast<std::uint64_t>(goneWithHead.Int(2));
        k.print = static_cast<std::uint64_t>(goneWithHead.Int(3));
        k.printed = static_cast<std::uint64_t>(goneWithHead.Int(4));
        k.session = goneWithHead.IsNull(5) ? 0 : goneWithHead.Int(5);
        k.counted = goneWithHead.Int(6) != 0;
        k.goneSince = goneWithHead.Int(7);
        k.opens = goneWithHead.Int(8) != 0;
        gone.push_back(std::move(k));
    }
    const bool ok = goneWithHead.Ok();
    goneWithHead.Reset();
    return ok || Fail("");
}

// Each kiosk's label is read into Kiosk::folder, followed by count_since and the counters from
// column 2. Results are appended.
bool StateStore::Kiosks(std::vector<Kiosk>& kiosks) {
    std::lock_guard<std::mutex> hold(lock);
    while (allKiosks.Step()) {
        Kiosk k;
        k.folder = allKiosks.Bytes(0);
        k.countSince = allKiosks.Int(1);
        TakeCounters(allKiosks, 2, k);
        kiosks.push_back(std::move(k));
    }
    const bool ok = allKiosks.Ok();
    allKiosks.Reset();
    return ok || Fail("");
}

// Appends the kiosk's held starts in ascending order.
bool StateStore::HeldStarts(std::int64_t kiosk, std::vector<std::int64_t>& starts) {
    std::lock_guard<std::mutex> hold(lock);
    heldStarts.Bind(1, kiosk);
    while (heldStarts.Step()) starts.push_back(heldStarts.Int(0));
    const bool ok = heldStarts.Ok();
    heldStarts.Reset();
    return ok || Fail("");
}

// Reads the first row only. SetPending clears the table before each insert, so it holds at most
// one.
bool StateStore::Pending(std::optional<PendingLines>& pending) {
    std::lock_guard<std::mutex> hold(lock);
    pending.reset();
    if (readPending.Step()) {
        pending = PendingLines{static_cast<std::uint64_t>(readPending.Int(0)),
                               static_cast<std::uint64_t>(readPending.Int(1))};
    }
    const bool ok = readPending.Ok();
    readPending.Reset();
    return ok || Fail("");
}

// An id of 0 means a new kiosk. Its row takes folder, label and count_since, the row id becomes
// kiosk.id, and an all-zero counter row is added. The new kiosk then falls through to the same
// updates as an existing one, so both kinds end with their listing, wake time, open starts,
// folder, label and counters written. count_since is set only on insert.
bool StateStore::SaveKiosk(const std::string& folder, KioskRecord& kiosk) {
    std::lock_guard<std::mutex> hold(lock);
    if (kiosk.id == 0) {
        insertKiosk.Bind(1, std::string_view(folder))
            .BindText(2, kiosk.counted.folder)
            .Bind(3, kiosk.counted.countSince);
        if (!insertKiosk.Run()) return Fail("");
        kiosk.id = db.LastRowId();
        insertCounter.Bind(1, kiosk.id);
        if (!insertCounter.Run()) return Fail("");
    }
    updateKiosk.Bind(1, static_cast<std::int64_t>(kiosk.listedNames))
        .Bind(2, static_cast<std::int64_t>(kiosk.listedSum))
        .Bind(3, kiosk.wakeAt)
        .BindText(4, StartsText(kiosk.openStarts))
        .Bind(5, kiosk.waiting)
        .Bind(6, kiosk.id)
        .Bind(7, std::string_view(folder))
        .BindText(8, kiosk.counted.folder);
    if (!updateKiosk.Run()) return Fail("");
    const std::vector<std::int64_t> values = CounterValues(kiosk.counted);
    // values[i] goes to ?(i+1), the column of index i in setCounters, and the kiosk id goes to
    // ?28.
    for (int i = 0; i < kCounters; ++i) updateCounter.Bind(i + 1, values[static_cast<size_t>(i)]);
    updateCounter.Bind(kCounters + 1, kiosk.id);
    return updateCounter.Run() || Fail("");
}

// ON CONFLICT DO NOTHING makes a session already held for (kiosk, firstFile) a zero-row change
// rather than an error. One changed row means a new session, whose id is the last row id. Zero
// changed rows means the row is looked up and its id returned with isNew false; the stored start,
// end, outcome and line are left as they were.
bool StateStore::TakeSession(std::int64_t kiosk, const std::string& firstFile,
                             const Session& session, bool counted, std::int64_t settledAt,
                             const char* line, SessionTaken& taken) {
    std::lock_guard<std::mutex> hold(lock);
    taken = SessionTaken{};
    insertSession.Bind(1, kiosk)
        .Bind(2, std::string_view(firstFile))
        .Bind(3, session.start.Seconds())
        .Bind(4, session.end.Seconds())
        .BindText(5, session.page)
        .BindText(6, OutcomeName(session.outcome))
        .Bind(7, std::int64_t{session.cleanShutdown})
        .Bind(8, settledAt)
        .Bind(9, std::int64_t{counted})
        .BindText(10, line);
    if (!insertSession.Run()) return Fail("");
    if (db.Changes() == 1) {
        taken.id = db.LastRowId();
        taken.isNew = true;
        return true;
    }
    findSession.Bind(1, kiosk).Bind(2, std::string_view(firstFile));
    if (findSession.Step()) taken.id = findSession.Int(0);
    const bool found = findSession.Ok() && taken.id != 0;
    findSession.Reset();
    // A conflict whose row cannot then be found fails with its own message.
    return found || Fail("a session the count refused twice is not in it");
}

// Every file is checked for the alone flag before any write, so a refused call writes nothing.
// Removals come before writes, so a name that is both removed and written in one call ends up
// present. A file that returns takes its gone row out first, then is upserted by (kiosk, name).
bool StateStore::SaveFiles(std::int64_t kiosk, const FolderChanges& changes) {
    std::lock_guard<std::mutex> hold(lock);
    for (const KnownFile& k : changes.files) {
        if (k.alone) return Fail("a file given only as its start cannot be written");
    }
    for (const KnownFile& k : changes.removed) {
        deleteFile.Bind(1, kiosk).Bind(2, std::string_view(k.name));
        if (!deleteFile.Run()) return Fail("");
        // A file that gave nothing to the count is only read again when it comes back.
        if (k.session == 0 && !k.counted) continue;
        insertGone.Bind(1, kiosk)
            .Bind(2, std::string_view(k.name))
            .Bind(3, static_cast<std::int64_t>(k.head))
            .Bind(4, static_cast<std::int64_t>(k.print))
            .Bind(5, static_cast<std::int64_t>(k.printed))
            .Bind(6, k.session != 0 ? std::optional<std::int64_t>(k.session) : std::nullopt)
            .Bind(7, std::int64_t{k.counted})
            .Bind(8, k.goneSince)
            .Bind(9, std::int64_t{k.opens});
        if (!insertGone.Run()) return Fail("");
    }
    for (const KnownFile& k : changes.files) {
        if (k.goneId != 0) {
            deleteGone.Bind(1, k.goneId);
            if (!deleteGone.Run()) return Fail("");
        }
        BindFile(upsertFile, kiosk, k);
        if (!upsertFile.Run()) return Fail("");
    }
    return true;
}

// Replaces the kiosk's whole set of held starts. INSERT OR IGNORE drops repeats, so {5, 5, 9}
// stores 5 and 9, and an empty list leaves none.
bool StateStore::SetHeldStarts(std::int64_t kiosk, const std::vector<std::int64_t>& starts) {
    std::lock_guard<std::mutex> hold(lock);
    clearHeld.Bind(1, kiosk);
    if (!clearHeld.Run()) return Fail("");
    for (const std::int64_t start : starts) {
        insertHeld.Bind(1, kiosk).Bind(2, start);
        if (!insertHeld.Run()) return Fail("");
    }
    return true;
}

// The table is always emptied first. Passing nothing leaves it empty, which Pending reads back as
// no pending lines; otherwise it holds exactly the one row given.
bool StateStore::SetPending(const std::optional<PendingLines>& pending) {
    std::lock_guard<std::mutex> hold(lock);
    if (!clearPending.Run()) return Fail("");
    if (!pending) return true;
    insertPending.Bind(1, static_cast<std::int64_t>(pending->before))
        .Bind(2, static_cast<std::int64_t>(pending->length));
    return insertPending.Run() || Fail("");
}
