#include "report/state/CountFold.h"

#include <algorithm>
#include <map>

#include "report/outputs/JsonLines.h"
#include "report/state/LinesHeld.h"

CountFold::CountFold(StateStore& store, bool newCount, std::vector<std::uint64_t> heldKeys,
                     std::int64_t now, std::function<void(const std::string&)> appendLine)
    : store(store),
      newCount(newCount),
      heldKeys(std::move(heldKeys)),
      now(now),
      appendLine(std::move(appendLine)) {}

bool CountFold::Fail() {
    failure = store.Problem();
    return false;
}

// A session whose line the JSON Lines held when a new count began is not appended again.
bool CountFold::IsHeld(const Session& session, const std::string& line,
                       std::vector<std::int64_t>& heldStarts) const {
    if (newCount) {
        return std::binary_search(heldKeys.begin(), heldKeys.end(), LineKey(store.Key(), line));
    }
    const auto held = std::find(heldStarts.begin(), heldStarts.end(), session.start.Seconds());
    if (held == heldStarts.end()) return false;
    heldStarts.erase(held);
    return true;
}

bool CountFold::Take(FolderRead& folder) {
    if (!labels.insert(folder.label).second) return false;
    FolderChanges& changes = *folder.changes;
    KioskRecord& kiosk = changes.kiosk;
    filesOpened += folder.filesOpened;
    if (changes.changed) {
        const bool known = kiosk.id != 0;
        if (!store.SaveKiosk(folder.folder, kiosk)) return Fail();
        std::vector<std::int64_t> heldBefore;
        if (known && !store.HeldStarts(kiosk.id, heldBefore)) return Fail();
        std::vector<std::int64_t> held = heldBefore;
        for (NewSession& settledNow : changes.sessions) {
            // Its first file is what the session is; a session of that file taken before (its
            // content replaced under the same name, say) is that session, never a second one.
            const std::string& firstFile = changes.files[settledNow.files.front()].name;
            // Its line is made only where it is written or looked for.
            const bool lineAsked = appendLine || (newCount && !heldKeys.empty());
            const std::string line = lineAsked ? JsonLine(settledNow.session) : std::string();
            std::vector<std::int64_t> heldAfter = held;
            const bool isHeld = IsHeld(settledNow.session, line, heldAfter);
            const char* lineIs = isHeld ? "held" : appendLine ? "appended" : "none";
            SessionTaken session;
            if (!store.TakeSession(kiosk.id, firstFile, settledNow.session, settledNow.counted, now,
                                   lineIs, session)) {
                return Fail();
            }
            for (const size_t file : settledNow.files) changes.files[file].session = session.id;
            if (!session.isNew) continue;
            held = std::move(heldAfter);
            // A session settled before the count began is seen, not counted; the kiosk's last
            // start follows it all the same, so that a new count shows when the last one was.
            const UtcTime lastBefore = kiosk.counted.lastStart;
            if (settledNow.counted) {
                ++settled;
                AddSession(kiosk.counted, settledNow.session);
            } else {
                ++seen;
            }
            if (kiosk.counted.lastStart < lastBefore) kiosk.counted.lastStart = lastBefore;
            if (kiosk.counted.lastStart < settledNow.session.start) {
                kiosk.counted.lastStart = settledNow.session.start;
            }
            if (!isHeld && appendLine) appendLine(line);
        }
        if (!store.SaveFiles(kiosk.id, changes) || !store.SaveKiosk(folder.folder, kiosk)) {
            return Fail();
        }
        // Held lines are kept only for the sessions still open here: the count never grows with
        // the JSON Lines' history.
        std::vector<std::int64_t> stillHeld;
        for (const std::int64_t start : kiosk.openStarts) {
            Session open;
            open.folder = folder.label;
            open.start = UtcTime::FromSeconds(start);
            const bool isHeld = newCount ? IsHeld(open, JsonLine(open), held)
                                         : std::find(held.begin(), held.end(), start) != held.end();
            if (isHeld) stillHeld.push_back(start);
        }
        if (stillHeld != heldBefore && !store.SetHeldStarts(kiosk.id, stillHeld)) return Fail();
    }
    Kiosk counted = kiosk.counted;
    counted.open = static_cast<std::int64_t>(kiosk.openStarts.size());
    if (!kiosk.openStarts.empty()) {
        counted.oldestOpenStart = UtcTime::FromSeconds(kiosk.openStarts.front());
    }
    open += counted.open;
    waiting += kiosk.waiting;
    taken.push_back(std::move(counted));
    return true;
}

std::vector<Kiosk> CountFold::Finish() {
    std::vector<Kiosk> all;
    if (!store.Kiosks(all)) {
        Fail();
        return {};
    }
    std::map<std::string, Kiosk> byLabel;
    for (Kiosk& kiosk : all) byLabel.emplace(kiosk.folder, std::move(kiosk));
    for (Kiosk& kiosk : taken) byLabel[kiosk.folder] = std::move(kiosk);
    std::vector<Kiosk> counts;
    counts.reserve(byLabel.size());
    for (auto& entry : byLabel) counts.push_back(std::move(entry.second));
    return counts;
}
