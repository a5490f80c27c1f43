// What becomes of a run of log files in the kept count: a run that holds a file of a counted
// session is that session; one that is over, and whose files are surely all it has, is a new
// session.
#pragma once

#include <cstdint>
#include <vector>

#include "report/sessions/RunState.h"

enum class RunFate {
    kKnown,    // a file of it belongs to a session counted already: it is that session
    kOpen,     // not settled: its session may still be going on
    kWaiting,  // settled, but unsure: counted once the grace is over, or once it is sure
    kNew,      // a session settled now, to be counted once
};

struct RunFacts {
    bool known = false;    // a file of it belongs to a session
    bool settled = false;  // closed, or a later run began after its last line
    // A file it lacks may still come: it begins as the continuation of a file that is not there,
    // ends in a rotation notice with no next file, or ends cut short (its file may have been
    // taken away, the rest still to come). Or a file joined it only as the run that wrote last
    // before a file whose predecessor was taken away: a file between them may still come.
    bool unsure = false;
    std::int64_t lastFound = 0;  // when a run first found the newest of its files (seconds)
};

// A run that lacks a file by its own first or last line.
bool LacksAFile(const RunState& run);

// A file of a run as its session is told: the session it belongs to (0: none yet), and whether it
// is the first file that session was counted from.
struct FileOfRun {
    std::int64_t session = 0;
    bool opens = false;
};

// The session a run is, from its files in order (0: none, a new one). A guess made while files
// were missing may have given a file to another session, so a run is, first, the session of its
// own first file; then the session whose first file it holds; a run that begins a session with a
// file of no session's is a session of its own, whatever the files after it were given; any other
// run is the session of its first file that has one.
std::int64_t SessionOfRun(const std::vector<FileOfRun>& files, bool beginsASession);

// The first second at which an unsure run no longer waits.
inline std::int64_t WakesAt(const RunFacts& run, std::int64_t graceSeconds) {
    return run.lastFound + graceSeconds;
}

// The grace is how long an unsure run waits, from when its newest file was found.
RunFate FateOf(const RunFacts& run, std::int64_t now, std::int64_t graceSeconds);

// Whether an unsure run still waits (a grace of 0 waits for nothing).
inline bool StillWaits(const RunFacts& run, std::int64_t now, std::int64_t graceSeconds) {
    return run.unsure && now < WakesAt(run, graceSeconds);
}
