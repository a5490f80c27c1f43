// The kept count's side of a run, fed folder by folder on the thread that commits: each folder's
// changes written to the count, each session settled since the last run counted once (the
// database refuses a second), its JSON line appended once, and the counts for the metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "report/sessions/FolderRead.h"
#include "report/state/StateStore.h"

class CountFold {
public:
    // appendLine gets the JSON line of each session settled since the last run that the JSON
    // Lines do not hold yet; nothing when the run writes none. After a new count, heldKeys are
    // the keys (LineKey) of the lines the JSON Lines held, sorted.
    CountFold(StateStore& store, bool newCount, std::vector<std::uint64_t> heldKeys,
              std::int64_t now, std::function<void(const std::string&)> appendLine);

    // Takes one folder's changes, before its sessions are shown. False, taking nothing, when a
    // folder before it had its label, or the count could not be written (Failure() says why).
    bool Take(FolderRead& folder);
    // The counts for the metrics, of every kiosk the count knows (those whose logs are gone keep
    // theirs, which never go down), by label. Empty, with Failure(), when they cannot be read.
    std::vector<Kiosk> Finish();

    const std::string& Failure() const { return failure; }
    std::int64_t FilesOpened() const { return filesOpened; }
    std::int64_t Settled() const { return settled; }  // and counted
    std::int64_t Seen() const { return seen; }        // settled before a new count began
    std::int64_t Open() const { return open; }
    std::int64_t Waiting() const { return waiting; }

private:
    bool Fail();
    bool IsHeld(const Session& session, const std::string& line,
                std::vector<std::int64_t>& heldStarts) const;

    StateStore& store;
    const bool newCount;
    const std::vector<std::uint64_t> heldKeys;
    const std::int64_t now;
    std::function<void(const std::string&)> appendLine;
    std::set<std::string> labels;  // of the folders taken
    std::vector<Kiosk> taken;      // their counts, with this run's open sessions
    std::string failure;
    std::int64_t filesOpened = 0, settled = 0, seen = 0, open = 0, waiting = 0;
};
