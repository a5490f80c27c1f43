// One kiosk's folder read against the count kept for it: only what is new or may still change is
// read, and each session is counted once, when it settles, whatever order its files arrive in
// and whatever happens to them afterwards. A plain run is a run with no count.
#pragma once

#include <cstdint>
#include <string>

#include "report/sessions/FolderRead.h"
#include "report/state/KeyedHash.h"

enum class Counting {
    kEverything,  // every settled session counts: a folder new to a kept count
    kFromNow,     // a new count: the sessions settled already are taken as seen, not counted
};

// How a run with a kept count reads a folder.
struct TallyRules {
    Counting counting = Counting::kEverything;
    std::int64_t now = 0;  // seconds since 1970
    // How long a run that lacks a file waits for it before it settles as it stands.
    std::int64_t graceSeconds = 0;
    HashKey key;  // the count's own: names and contents hash with it
    // Every session, for tables and pages: every file is asked about, as a plain run reads it.
    // Without it, a folder where nothing may have changed gives only its open sessions.
    bool sessions = true;
};

// Reads folder against what the count keeps of it (none: a plain run, which reads every file and
// keeps nothing). The read holds the folder's sessions, the changes to the count and notes for
// standard error on what it could not tell apart.
FolderRead TallyFolder(const LogFolder& folder, const KeptFolder* kept, const TallyRules& rules,
                       std::string& buffer);
