// The kept count's side of a run, fed folder by folder: the state the run leaves, the counts for
// the metrics, and the JSON Lines of the sessions settled since the last run, each once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/sessions/FolderRead.h"
#include "report/state/StateFile.h"

class CountFold {
public:
    // appendLine gets the JSON line of each session settled since the last run that the JSON
    // Lines do not hold yet. next already holds the keys of the lines held after a new count.
    CountFold(const LoadedState& last, CountState& next,
              std::function<void(const std::string&)> appendLine);

    // Takes one folder's count, before its sessions are shown. False, taking nothing, when a
    // folder before it had its name.
    bool Take(FolderRead& folder);  // its count is moved into the next state
    // Kiosks whose logs are gone keep their counts, which never go down. The counts for the
    // metrics, by folder.
    std::vector<Kiosk> Finish();

    // Whether the state changes: a run with nothing new writes none.
    bool Changed() const { return changed; }
    int FilesOpened() const { return filesOpened; }
    int Settled() const { return settled; }
    int Open() const { return open; }

private:
    const LoadedState& last;
    CountState& next;
    std::function<void(const std::string&)> appendLine;
    std::vector<Kiosk> counted;
    bool changed;
    int filesOpened = 0, settled = 0, open = 0;
};
