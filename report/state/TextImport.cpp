#include "report/state/TextImport.h"

#include "report/sessions/Runs.h"
#include "report/sessions/Session.h"

namespace {

// The file a text state knew, as the database keeps it: known by the text state's print of its
// first line until a run prints it anew (printed and print 0 say it is not printed yet).
KnownFile Carried(const TextFile& text, std::int64_t now) {
    KnownFile file;
    file.name = text.name;
    file.head = text.print;  // the text state's print of its first line, unkeyed
    file.size = text.size;
    file.modified = text.modified;
    file.offset = text.offset;
    file.whole = text.whole;
    file.counted = text.counted;
    file.seenAt = now;
    file.goneSince = text.goneSince;
    return file;
}

}  // namespace

bool ImportTextState(const TextState& state, std::int64_t now, StateStore& store,
                     std::string& why) {
    const auto failed = [&] {
        why = "a state of an earlier report cannot be carried over: " + store.Problem();
        return false;
    };
    if (!store.Begin()) return failed();
    for (const auto& entry : state.folders) {
        const TextFolder& folder = entry.second;
        KioskRecord kiosk;
        kiosk.counted = folder.counted;
        kiosk.counted.folder = entry.first;
        if (!store.SaveKiosk(entry.first, kiosk)) return failed();
        FolderChanges changes;
        for (const TextFile& file : folder.files) changes.files.push_back(Carried(file, now));
        // The runs the text knew, removed files and all: a run it counted is one session, under
        // its first file, and every file of it is that session's, so no part of it counts again.
        std::vector<LogFileInput> inputs;
        for (const KnownFile& file : changes.files) {
            inputs.push_back({std::string_view(), file.name, &file.whole.state});
        }
        for (const LogRun& run : JoinIntoRuns(inputs)) {
            bool counted = false;
            for (const std::uint32_t at : run.inputs)
                counted = counted || changes.files[at].counted;
            if (!counted) continue;
            Session session = SessionOf(run);
            session.folder = entry.first;
            SessionTaken taken;
            const std::string& first = changes.files[run.inputs.front()].name;
            if (!store.TakeSession(kiosk.id, first, session, true, now, "none", taken)) {
                return failed();
            }
            for (const std::uint32_t at : run.inputs) changes.files[at].session = taken.id;
            changes.files[run.inputs.front()].opens = true;
        }
        std::vector<KnownFile> present;
        for (KnownFile& file : changes.files) {
            (file.Present() ? present : changes.removed).push_back(std::move(file));
        }
        changes.files = std::move(present);
        if (!store.SaveFiles(kiosk.id, changes)) return failed();
    }
    if (state.pending) {
        if (!store.SetPending(PendingLines{state.pending->before, state.pending->length})) {
            return failed();
        }
    }
    return store.Commit() || failed();
}
