#include "report/state/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "report/outputs/NoLinkFile.h"
#include "report/outputs/OutputFile.h"
#include "report/state/TextImport.h"
#include "report/state/TextState.h"

namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(50);

// Moves to offset, which may lie past 2 GB on every width.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Flushes a written file to disk and closes it.
bool CloseToDisk(std::FILE* file) {
    const bool ok = FlushToDisk(file);
    return std::fclose(file) == 0 && ok;
}

}  // namespace

StateLock::~StateLock() {
#ifdef _WIN32
    if (handle != nullptr) CloseHandle(handle);
#else
    if (descriptor >= 0) close(descriptor);
#endif
}

bool StateLock::Take(const std::string& statePath, std::chrono::milliseconds wait,
                     std::string& why) {
    const std::string path = statePath + ".lock";
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
#ifdef _WIN32
        // Opened with no sharing: a second run cannot open it while the first holds it. A reparse
        // point at its path is opened as itself, and refused.
        HANDLE file = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION facts;
            if (GetFileInformationByHandle(file, &facts) &&
                (facts.dwFileAttributes &
                 (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
                handle = file;
                return true;
            }
            CloseHandle(file);
            why = path + ": is a link: not written through";
            return false;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION) {
            why = IsLinkAt(path) ? path + ": is a link: not written through"
                                 : path + ": cannot be made (error " + std::to_string(error) + ")";
            return false;
        }
#else
        if (descriptor < 0) {
            descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        }
        if (descriptor < 0) {
            why =
                path + (errno == ELOOP ? std::string(": is a link: not written through")
                                       : ": cannot be made: " + std::string(std::strerror(errno)));
            return false;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = path + ": cannot be locked: " + std::strerror(errno);
            return false;
        }
#endif
        if (std::chrono::steady_clock::now() >= until) {
            why = "busy: another run of the report holds " + path;
            return false;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";

// The first bytes of the file at path; false when it cannot be read.
bool ReadHead(const std::string& path, std::string& head, std::string& why) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        why = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    head.resize(64);
    head.resize(std::fread(head.data(), 1, head.size(), in));
    const bool read = !std::ferror(in);
    std::fclose(in);
    if (!read) why = path + ": cannot be read: " + std::strerror(errno);
    return read;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    char piece[1 << 16];
    for (size_t got = 1; in != nullptr && got > 0;) {
        got = std::fread(piece, 1, sizeof(piece), in);
        text.append(piece, got);
    }
    const bool read = in != nullptr && !std::ferror(in);
    if (in != nullptr) std::fclose(in);
    if (!read) why = path + ": cannot be read: " + std::strerror(errno);
    return read;
}

// A state's journal: a run killed amid its commit leaves it, and the next opener rolls it back.
std::string JournalOf(const std::string& path) {
    return path + "-journal";
}

// Makes a new state beside path, filled by fill, and renames it over path, so that a run killed
// meanwhile leaves no state, or the old one: never half of one.
bool MakeState(const std::string& path, StateStore& store, std::string& why,
               const std::function<bool(StateStore&, std::string&)>& fill) {
    const std::string temporary = TemporaryBeside(path);
    std::error_code ignored;
    const auto discard = [&] {
        store.Close();
        std::filesystem::remove(temporary, ignored);
        std::filesystem::remove(JournalOf(temporary), ignored);
    };
    if (!store.Create(temporary)) {
        why = path + ": a new state cannot be made: " + store.Problem();
        discard();
        return false;
    }
    if (fill && !fill(store, why)) {
        discard();
        return false;
    }
    store.Close();
    // A journal left beside the path belongs to no state now: it must not be played into this one.
    std::filesystem::remove(JournalOf(path), ignored);
    std::string refused;
    if (!ReplaceFile(temporary, path, refused)) {
        why = path + ": " + refused;
        discard();
        return false;
    }
    if (!store.Open(path)) {
        why = path + ": cannot be opened: " + store.Problem();
        return false;
    }
    return true;
}

}  // namespace

bool IsDamaged(const std::string& path) {
    // A read that failed once (a disk's error, a share that dropped) can look like damage: only
    // a second, whole look that finds the file no database, or finds it damaged, says so.
    Database db;
    if (!db.Open(path, false, true)) return db.Damaged();
    Statement check;
    if (!check.Prepare(db, "PRAGMA quick_check")) return db.Damaged();
    const bool stepped = check.Step();
    if (!check.Ok()) return db.Damaged();
    return !stepped || check.Bytes(0) != "ok";
}

std::string SetStateAside(const std::string& path, const std::string& why) {
    // A state set aside before is never written over: each keeps a name of its own.
    std::string aside = path + ".damaged";
    std::error_code error;
    for (int n = 2; std::filesystem::symlink_status(aside, error).type() !=
                    std::filesystem::file_type::not_found;
         ++n) {
        aside = path + ".damaged-" + std::to_string(n);
    }
    std::filesystem::rename(path, aside, error);
    std::error_code ignored;
    if (!error) std::filesystem::rename(JournalOf(path), aside + "-journal", ignored);
    return path + ": " + why + "; " +
           (error ? "could not be set aside (" + error.message() + ")" : "set aside as " + aside) +
           "; a new count begins";
}

OpenedState OpenState(const std::string& path, std::int64_t now, StateStore& store) {
    OpenedState opened;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        MakeState(path, store, opened.error, nullptr);
        return opened;
    }
    if (error) {
        opened.error = path + ": cannot be read: " + error.message();
        return opened;
    }
    // Asked of the attributes too: Windows' library takes a reparse point for what it leads to.
    if (status.type() == std::filesystem::file_type::symlink || IsLinkAt(path)) {
        opened.error = path + ": is a link, which the report never writes through; left as it is";
        return opened;
    }
    std::string head;
    if (!ReadHead(path, head, opened.error)) return opened;
    std::string why;
    if (IsTextState(head)) {
        std::string text;
        if (!ReadWholeFile(path, text, opened.error)) return opened;
        StateRead read = StateRead::kDamaged;
        const std::optional<TextState> state = ParseTextState(std::move(text), why, read);
        if (read == StateRead::kNewer) {
            opened.error = path + ": " + why + "; left as it is";
            return opened;
        }
        if (state) {
            const auto import = [&](StateStore& into, std::string& failed) {
                return ImportTextState(*state, now, into, failed);
            };
            if (MakeState(path, store, opened.error, import)) {
                opened.found = true;
                opened.note = path +
                              ": a state of an earlier report, carried over into a "
                              "database that replaced it";
            }
            return opened;
        }
        opened.note = SetStateAside(path, why);
    } else if (head.compare(0, sizeof(kSqliteMagic) - 1, kSqliteMagic) != 0) {
        opened.note = SetStateAside(path, head.empty() ? "empty" : "not a state of this report");
    } else if (store.Open(path)) {
        opened.found = true;
        return opened;
    } else if (store.Newer()) {
        opened.error = path + ": " + store.Problem() + "; left as it is";
        return opened;
    } else {
        store.Close();
        if (!store.Foreign() && (!store.Damaged() || !IsDamaged(path))) {
            opened.error = path + ": cannot be opened: " + store.Problem();
            return opened;
        }
        opened.note = SetStateAside(path, store.Problem());
    }
    MakeState(path, store, opened.error, nullptr);
    return opened;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return 0;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

std::string PendingPath(const std::string& path) {
    return path + ".pending";
}

bool AppendPending(const std::string& path, const PendingLines& pending, std::string& why,
                   std::string& lost) {
    const std::optional<std::uint64_t> asked = FileSize(path);
    if (!asked) {
        why = path + ": cannot be asked its size";
        return false;
    }
    const std::uint64_t size = *asked;
    // What the file holds of the lines; none when somebody replaced or cut it meanwhile.
    std::uint64_t there =
        size >= pending.before ? std::min(size - pending.before, pending.length) : 0;
    const std::string pendingPath = PendingPath(path);
    std::error_code error;
    const bool missing = std::filesystem::symlink_status(pendingPath, error).type() ==
                         std::filesystem::file_type::not_found;
    // Read as itself: a link there would copy a file of anybody's choosing into the lines.
    std::FILE* lines = missing ? nullptr : OpenNoLink(pendingPath, NoLinkMode::kRead, why);
    if (!missing && lines == nullptr) {
        // Held by another program for now, say: kept, for a later run to finish.
        why += "; kept for a later run";
        return false;
    }
    std::FILE* file = OpenNoLink(path, NoLinkMode::kAppend, why);  // made when there is none yet
    if (file == nullptr) {
        if (lines != nullptr) std::fclose(lines);
        return false;
    }
    bool written = true, readable = true;
    if (lines != nullptr && there < pending.length) {
        readable = SeekTo(lines, there);
        std::string piece(1 << 20, '\0');
        while (written && readable && there < pending.length) {
            const size_t want =
                static_cast<size_t>(std::min<std::uint64_t>(piece.size(), pending.length - there));
            const size_t got = std::fread(piece.data(), 1, want, lines);
            if (got == 0) {
                readable = !std::ferror(lines);
                break;
            }
            written = std::fwrite(piece.data(), 1, got, file) == got;
            there += got;
        }
    }
    if (lines != nullptr) std::fclose(lines);
    written = CloseToDisk(file) && written;
    if (!written) {
        why = path + ": could not be appended to: " + std::strerror(errno);
        return false;
    }
    if (!readable) {
        why = pendingPath + ": cannot be read; kept for a later run";
        return false;
    }
    if (there < pending.length) {
        lost = pendingPath + ": " + (missing ? "missing" : "cut short") + "; " +
               std::to_string(pending.length - there) + " bytes of JSON Lines are lost";
    }
    std::filesystem::remove(pendingPath, error);
    return true;
}
