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

// Reads folder against prior, the folder's count of the last run (none: every file is new).
// Without needsSessions, a folder where nothing changed gives only its open sessions, from the
// count, and joins no runs: a run that shows no table or page costs what its listing costs; and
// its sessions are only the open ones. Without needsSettled, those settled since the last run
// are only counted (settledCount), not kept.
// now is seconds since 1970: when a new count begins and when a file was first missed. The
// read holds the folder's next count, the sessions of all its runs (settled and open), those
// settled since the last run (counted now, or taken as seen by a new count), the figures of
// every file present, and notes for standard error on what it could not tell apart.
FolderRead TallyFolder(const LogFolder& folder, std::optional<FolderCount> prior, Counting counting,
                       std::int64_t now, std::string& buffer, bool needsSessions = true,
                       bool needsSettled = true);
