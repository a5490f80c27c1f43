// One kiosk's folder read against the count kept for it: only what is new or changed is read,
// and each session is counted once, when it settles, whatever order its files arrive in and
// whatever happened to them meanwhile. A plain run is a run from no count that counts all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/sessions/FolderRead.h"

enum class Counting {
    kEverything,  // every settled session counts: a plain run, or a folder new to a kept state
    kFromNow,     // a new count: the sessions settled already are taken as seen, not counted
};

// What a caller needs of a folder's read besides its count.
struct TallyAsks {
    // Every session, for tables and pages. Without it, a folder where nothing changed gives only
    // its open sessions, from the count, and joins no runs: a run that shows no table or page
    // costs what its listing costs; and its sessions are only the open ones.
    bool sessions = true;
    // The sessions settled since the last run, for the JSON Lines; without it they are only
    // counted (settledCount).
    bool settled = true;
    // The count kept for the next run: without it (a plain run) no file's size and time are
    // asked of the system, and the count is dropped.
    bool keep = true;
};

// Reads folder against prior, the folder's count of the last run (none: every file is new).
// now is seconds since 1970: when a new count begins and when a file was first missed. The
// read holds the folder's next count, its sessions (settled and open), those settled since the
// last run (counted now, or taken as seen by a new count), the figures of every file present,
// and notes for standard error on what it could not tell apart.
FolderRead TallyFolder(const LogFolder& folder, std::optional<FolderCount> prior, Counting counting,
                       std::int64_t now, std::string& buffer, const TallyAsks& asks = {});
