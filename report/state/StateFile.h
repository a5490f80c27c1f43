// The kept count on disk: taken by one run at a time; a database that is not this report's, or is
// damaged, set aside for a new count; a text state of an earlier report carried over once; and
// the JSON Lines a run appends, kept beside them until they are all in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "report/state/StateStore.h"

// Holds the lock file beside a state (STATE.lock) while it lives; the system lets it go when
// the run ends in any way.
class StateLock {
public:
    StateLock() = default;
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    // Waits at most wait for the runs that hold it. False when it stays held or cannot be
    // made; why then says which.
    bool Take(const std::string& statePath, std::chrono::milliseconds wait, std::string& why);

private:
#ifdef _WIN32
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif
};

struct OpenedState {
    bool found = false;  // a state was there and goes on; otherwise a new count begins
    std::string note;    // what was set aside or carried over, for one line on standard error
    std::string error;   // why it could not be opened: the run fails, and changes nothing
};

// Opens the state at path in store. None there: a new one. A file that is not a database of this
// report, or a damaged one, is moved to path + ".damaged" (its journal beside it) and a new count
// begins; a text state of an earlier report is carried into a new database that replaces it. One
// that cannot be read (permissions, I/O) or is of a newer report fails with error, left as it is.
OpenedState OpenState(const std::string& path, std::int64_t now, StateStore& store);

// Whether the state at path is damaged, or no database: a second, whole look at it. A file that
// cannot be read now is not damaged.
bool IsDamaged(const std::string& path);

// Moves a state that cannot be trusted (why) aside as path + ".damaged" (or ".damaged-2" and on,
// where one is there already), with its journal, for a new count to begin; says what was done,
// for standard error.
std::string SetStateAside(const std::string& path, const std::string& why);

// The size of the file at path: 0 when there is none, nothing when it cannot be asked.
std::optional<std::uint64_t> FileSize(const std::string& path);

// Where a run writes the JSON Lines it will append to path, before its state names them.
std::string PendingPath(const std::string& path);

// Appends from PendingPath(path) the bytes that pending says path does not hold yet, then
// removes that file: a run killed while it appended leaves its lines to the next, which
// finishes them, and no line is written twice. False, with why, when path cannot be written or
// the pending lines cannot be read: they are kept for a later run. Lines that are gone for good
// (the pending file missing or cut short) are said in lost, and the run goes on.
bool AppendPending(const std::string& path, const PendingLines& pending, std::string& why,
                   std::string& lost);
