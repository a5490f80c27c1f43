// The count kept between runs, in a SQLite database: the kiosks and their counters, the log
// files each knows, and the sessions they belong to. A session is a key (its kiosk and its first
// file), so the database refuses to hold it twice; a run is one transaction, and writes only what
// it changed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report/state/KeptCount.h"
#include "report/state/Sqlite.h"

// JSON Lines that a run appends: what the file held before, and how many bytes they are (kept
// beside it, in FILE.pending, until they are all in).
struct PendingLines {
    std::uint64_t before = 0;
    std::uint64_t length = 0;
};

// A session the run settled, as the count took it.
struct SessionTaken {
    std::int64_t id = 0;
    bool isNew = false;  // false: the count held it already, under that first file
};

class StateStore {
public:
    StateStore() = default;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Makes a new state at path (none must be there): its tables and its key.
    bool Create(const std::string& path);
    // Opens the state at path. False with Problem(); Damaged() tells a file that is no state of
    // this report, or a damaged one, and Newer() one of a newer report.
    bool Open(const std::string& path);
    void Close();
    const std::string& Problem() const { return problem; }
    bool Damaged() const { return damaged; }
    // Read whole, and not a state of this report (another program's database, or no key).
    bool Foreign() const { return foreign; }
    bool Newer() const { return newer; }
    const HashKey& Key() const { return key; }

    bool Begin();   // the run's transaction, which a second writer waits for
    bool Commit();  // to disk
    void Rollback();

    // Reads, from any thread (the store takes them one at a time). False when the count cannot
    // be read.
    bool FindKiosk(const std::string& folder, std::optional<KioskRecord>& kiosk);
    bool Files(std::int64_t kiosk, FilesAsked asked, std::vector<KnownFile>& files);
    bool GoneWithHead(std::int64_t kiosk, std::uint64_t head, std::vector<KnownFile>& gone);
    // Every kiosk's counters, by label.
    bool Kiosks(std::vector<Kiosk>& kiosks);
    bool HeldStarts(std::int64_t kiosk, std::vector<std::int64_t>& starts);
    bool Pending(std::optional<PendingLines>& pending);

    // Writes, on the thread that commits.
    // The kiosk of folder, made when it is new (changes.kiosk.id then says which it is).
    bool SaveKiosk(const std::string& folder, KioskRecord& kiosk);
    // A session settled now, under its first file, with what became of its JSON line
    // ("appended", "held": the JSON Lines had it, "none"); one the count holds already is found
    // instead, and keeps what it had.
    bool TakeSession(std::int64_t kiosk, const std::string& firstFile, const Session& session,
                     bool counted, std::int64_t settledAt, const char* line, SessionTaken& taken);
    // The files written and those removed: removed files keep their session among the files
    // gone, so that they are still that session's when they come back under any name.
    bool SaveFiles(std::int64_t kiosk, const FolderChanges& changes);
    bool SetHeldStarts(std::int64_t kiosk, const std::vector<std::int64_t>& starts);
    bool SetPending(const std::optional<PendingLines>& pending);

private:
    bool Prepare();
    std::vector<Statement*> Statements();
    bool ReadKey();
    bool Upgrade();
    bool Fail(const std::string& what);

    std::mutex lock;  // one connection, one caller at a time
    Database db;
    HashKey key;
    std::string problem;
    bool damaged = false;
    bool foreign = false;
    bool newer = false;
    Statement findKiosk, insertKiosk, insertCounter, updateKiosk, updateCounter, filesAll,
        filesUnsettled, goneWithHead, allKiosks, findSession, insertSession, upsertFile, deleteFile,
        insertGone, deleteGone, heldStarts, clearHeld, insertHeld, readPending, clearPending,
        insertPending, begin, commit, rollback;
};
