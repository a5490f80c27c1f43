// What the count kept between runs holds of a kiosk's folder, as a run reads and changes it: the
// kiosk with its counters, and every log file it knows with the session the file belongs to. A
// session is known by its kiosk and its first file; once a file is part of a session it stays
// that session's, so a session is counted once whatever happens to its files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/reading/LogDigest.h"
#include "report/sessions/Kiosk.h"
#include "report/sessions/Session.h"
#include "report/state/KeyedHash.h"

// A file's print covers at most this much of its beginning: the whole of most sessions' files
// (5 to 6 KB), so that two sessions begun in the same second, alike for pages, are told apart.
constexpr std::uint64_t kPrintBytesAtMost = 8 * 1024;

// A log file of a kiosk's folder as the count knows it.
struct KnownFile {
    std::string name;            // as listed: the system's bytes (UTF-8 on Windows)
    std::uint64_t head = 0;      // keyed hash of its first line
    std::uint64_t print = 0;     // keyed hash of its first `printed` bytes
    std::uint64_t printed = 0;   // all of it up to kPrintBytesAtMost, as read
    std::uint64_t size = 0;      // as read
    std::int64_t modified = 0;   // nanoseconds since 1970
    std::uint64_t offset = 0;    // the bytes of its whole lines taken
    FileDigest whole;            // what those lines give
    std::int64_t session = 0;    // the session it belongs to; 0: none yet
    bool opens = false;          // the first file that session was counted from
    bool counted = false;        // its figures are in the kiosk's counts of files and lines read
    std::int64_t seenAt = 0;     // seconds since 1970 when a run found it (a late file is waited
                                 // for from here)
    std::int64_t goneSince = 0;  // when a run first missed it; 0: present
    std::int64_t goneId = 0;     // its entry among the files removed, where it was found again
    bool alone = false;          // given as a closed run only (FilesAsked::kToJoin): never written

    bool Present() const { return goneSince == 0; }
};

// A kiosk as the count knows it: its counters, and what a run that finds nothing new in its
// folder needs to say so without joining its files again.
struct KioskRecord {
    std::int64_t id = 0;  // 0: new to the count
    // Its folder as the count holds it: a text state of an earlier report held folders whose
    // names are not UTF-8 as made valid, and a run that finds such a folder takes it over.
    std::string folder;
    Kiosk counted;  // its label and the figures counted since counted.countSince
    // The folder's listing when it was last read: how many names, and the sum of their keyed
    // hashes. The same listing and no file that may still change changed: nothing to do.
    std::uint64_t listedNames = 0;
    std::uint64_t listedSum = 0;
    std::int64_t wakeAt = 0;  // when the first run waiting for a late file stops waiting; 0: none
    std::vector<std::int64_t> openStarts;  // the starts of the sessions open or waiting
    std::int64_t waiting = 0;              // how many of them wait for a late file
};

// A session that settled for the first time in this run.
struct NewSession {
    Session session;            // as it settled
    bool counted = true;        // false: settled before the count began, taken as seen
    std::vector<size_t> files;  // its files, by their place among the changes' files
};

// What one folder's run changes in the count.
struct FolderChanges {
    KioskRecord kiosk;               // as it is after the run
    std::vector<KnownFile> files;    // files new, changed or given a session, to write
    std::vector<KnownFile> removed;  // files present before and not found now
    std::vector<NewSession> sessions;
    bool changed = false;  // anything to write at all
};

// Which of a folder's files a run asks the count for.
enum class FilesAsked {
    kAll,        // every file present, whole: a run that shows every session
    kUnsettled,  // those no session holds yet: a run that finds the same listing
    // Every file present, but a closed session alone in its file is given only as a closed run
    // that began at that second: no file can join it, and its start is all it tells the others.
    kToJoin,
};

// What the count knows of one folder, asked only as far as a run needs it. Each function
// returns false when the count cannot be read.
struct KeptFolder {
    std::optional<KioskRecord> kiosk;  // none: new to the count
    // The files present at the last run.
    std::function<bool(FilesAsked asked, std::vector<KnownFile>& files)> files;
    // The files removed since that began with that first line.
    std::function<bool(std::uint64_t head, std::vector<KnownFile>& gone)> goneWithHead;
};
