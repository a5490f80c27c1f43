#include "report/state/CountFold.h"

#include <algorithm>

#include "report/outputs/JsonLines.h"
#include "report/state/LinesHeld.h"

CountFold::CountFold(const LoadedState& last, CountState& next,
                     std::function<void(const std::string&)> appendLine)
    : last(last),
      next(next),
      appendLine(std::move(appendLine)),
      changed(!last.found || next.linesHeldUntil != last.state.linesHeldUntil) {}

bool CountFold::Take(FolderRead& folder) {
    if (next.folders.count(folder.folder) != 0) return false;
    changed = changed || folder.changed;
    Kiosk kiosk = folder.count->counted;
    filesOpened += folder.filesOpened;
    // The kept count takes every session, whatever the period: it is the folder's life.
    for (const Session& session : folder.settled) {
        const std::string line = JsonLine(session);
        const auto held = next.linesHeld.find(LineKey(line));
        if (held == next.linesHeld.end()) {
            appendLine(line);
        } else {
            next.linesHeld.erase(held);
            changed = true;
        }
    }
    settled += folder.settledCount;
    for (const Session& session : folder.sessions) {
        if (session.open) AddSession(kiosk, session);
    }
    open += kiosk.open;
    next.folders.emplace(folder.folder, std::move(*folder.count));
    counted.push_back(std::move(kiosk));
    return true;
}

std::vector<Kiosk> CountFold::Finish() {
    for (const auto& kept : last.state.folders) {
        if (next.folders.emplace(kept).second) counted.push_back(kept.second.counted);
    }
    std::sort(counted.begin(), counted.end(),
              [](const Kiosk& a, const Kiosk& b) { return a.folder < b.folder; });
    return std::move(counted);
}
