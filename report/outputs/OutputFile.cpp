#include "report/outputs/OutputFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "report/outputs/NoLinkFile.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kOutputBufferBytes = 1 << 20;
constexpr auto kReplaceTriesFor = std::chrono::seconds(1);
constexpr auto kReplacePause = std::chrono::milliseconds(50);
constexpr int kNewNameTries = 4;

// Flushes the folder's entries, so that a rename in it survives a power cut. Windows writes a
// rename through (MOVEFILE_WRITE_THROUGH) instead.
bool FlushFolderOf(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return true;
#else
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool flushed = fsync(descriptor) == 0;
    return close(descriptor) == 0 && flushed;
#endif
}

bool RenameOver(const std::string& from, const std::string& to, std::string& why) {
#ifdef _WIN32
    if (MoveFileExW(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    why = "error " + std::to_string(GetLastError());
    return false;
#else
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) why = error.message();
    return !error;
#endif
}

// The temporaries this process made, as TemporaryBeside named them: its own, never left over.
std::mutex madeLock;
std::set<std::string> made;

// A temporary's number: drawn from the system's randomness, so that nobody can plant a link
// at its name before the run makes it. Ten digits at most, as ParseTemporary takes them.
long long RandomNumber() {
    static std::random_device source;
    std::uniform_int_distribution<long long> draw(0, 9999999999LL);
    return draw(source);
}

long long ThisProcess() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// "name.tmp-<process>-<number>", and a database's "-journal" beside it; the process of it.
template <typename Char>
bool ParseTemporary(std::basic_string_view<Char> base, std::basic_string_view<Char> name,
                    long long& process, long long& number) {
    static constexpr Char kTmp[] = {'.', 't', 'm', 'p', '-'};
    static constexpr Char kJournal[] = {'-', 'j', 'o', 'u', 'r', 'n', 'a', 'l'};
    const size_t tmp = std::size(kTmp);
    if (name.size() <= base.size() + tmp || name.substr(0, base.size()) != base ||
        name.substr(base.size(), tmp) != std::basic_string_view<Char>(kTmp, tmp)) {
        return false;
    }
    std::basic_string_view<Char> rest = name.substr(base.size() + tmp);
    const std::basic_string_view<Char> journal(kJournal, std::size(kJournal));
    if (rest.size() > journal.size() && rest.substr(rest.size() - journal.size()) == journal) {
        rest.remove_suffix(journal.size());
    }
    // Two numbers, as TemporaryBeside writes them: digits only, none empty, none too long.
    long long numbers[2] = {0, 0};
    size_t digits = 0;
    int at = 0;
    for (const Char c : rest) {
        if (c == '-' && at == 0 && digits > 0) {
            at = 1;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 10) return false;
        numbers[at] = numbers[at] * 10 + (c - '0');
    }
    if (at != 1 || digits == 0) return false;
    process = numbers[0];
    number = numbers[1];
    return true;
}

// Whether the process may still be running. What cannot be told counts as running.
bool MayBeRunning(long long process) {
    if (process <= 0 || process > INT_MAX) return true;
#ifdef _WIN32
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(handle, &code) && code != STILL_ACTIVE;
    CloseHandle(handle);
    return !ended;
#else
    return kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
#endif
}

// Removes a temporary that no run holds. Windows refuses while a run has it open; elsewhere a
// run holds a lock on it (one in another process namespace, whose id means nothing here).
bool RemoveUnheld(const std::filesystem::path& temporary) {
#ifdef _WIN32
    return DeleteFileW(temporary.c_str()) != 0;
#else
    const int descriptor = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat facts;
    const bool removed = fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) &&
                         flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                         unlink(temporary.c_str()) == 0;
    close(descriptor);
    return removed;
#endif
}

}  // namespace

std::string TemporaryBeside(const std::string& path) {
    std::lock_guard<std::mutex> hold(madeLock);
    for (;;) {
        const std::string name =
            path + ".tmp-" + std::to_string(ThisProcess()) + "-" + std::to_string(RandomNumber());
        if (made.insert(name).second) return name;
    }
}

bool IsTemporaryOf(const std::string& base, const std::string& name, long long& process) {
    long long number = 0;
    return ParseTemporary<char>(base, name, process, number);
}

int RemoveLeftTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const auto base = target.filename().native();
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().native();
        long long process = 0, number = 0;
        using Char = fs::path::value_type;
        if (!ParseTemporary<Char>(base, name, process, number)) continue;
        // One of this process's id that it did not make was left by one that had the id before.
        bool left = !MayBeRunning(process);
        if (process == ThisProcess()) {
            std::lock_guard<std::mutex> hold(madeLock);
            left = made.count(path + ".tmp-" + std::to_string(process) + "-" +
                              std::to_string(number)) == 0;
        }
        if (!left) continue;
        if (RemoveUnheld(it->path())) ++removed;
    }
    return removed;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string& why) {
    const auto until = std::chrono::steady_clock::now() + kReplaceTriesFor;
    std::string refused;
    while (!RenameOver(from, to, refused)) {
        if (std::chrono::steady_clock::now() >= until) {
            why = "could not replace it for a second: " + refused;
            return false;
        }
        std::this_thread::sleep_for(kReplacePause);
    }
    if (!FlushFolderOf(to)) {
        why = "replaced, but its folder could not be flushed to disk: " +
              std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

OutputFile::~OutputFile() {
    Abandon();
}

void OutputFile::Abandon() {
    if (file != nullptr && file != stdout) std::fclose(file);
    file = nullptr;
    if (Replaces()) {  // never finished: the file it would replace stays as it was
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
    }
    written = path;
}

bool OutputFile::Open(const std::string& named, bool replacing) {
    path = named;
    written = named;
    if (named == "-") {
        file = stdout;
    } else {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(named, error);
        // A device or a pipe (/dev/stdout, say) is written to: nothing can be renamed over it.
        // So is a link, where the opener refuses it unless it leads to one of those.
        // (Windows' library sees no link: the attributes tell.)
        const bool isFile = !IsLinkAt(named) && (error || !std::filesystem::exists(status) ||
                                                 std::filesystem::is_regular_file(status));
        std::string why;
        if (replacing && isFile) {
            RemoveLeftTemporaries(named);
            // Made new, under a name nobody could guess: one that is there somehow is not
            // written through, and another name is drawn.
            for (int tries = 0; file == nullptr && tries < kNewNameTries; ++tries) {
                written = TemporaryBeside(named);
                file = OpenNoLink(written, NoLinkMode::kNew, why);
            }
        } else {
            file = OpenNoLink(named, NoLinkMode::kReplace, why);
        }
        if (file == nullptr) {
            // Said of the path as named: the temporary's name means nothing to the reader.
            if (written != named && why.compare(0, written.size() + 2, written + ": ") == 0) {
                why = named + ": " + why.substr(written.size() + 2);
            }
            failed = true;
            if (problem.empty()) problem = why;
            written = path;
            return false;
        }
    }
#ifndef _WIN32
    // Held while it is written: a run that finds it beside its path does not take it for one
    // left by a killed run, whatever its id. (Windows refuses to remove an open file anyway.)
    if (Replaces()) (void)flock(fileno(file), LOCK_EX | LOCK_NB);
#endif
    std::setvbuf(file, nullptr, _IOFBF, kOutputBufferBytes);
    return true;
}

void OutputFile::Write(const std::string& text) {
    if (file == nullptr || failed) return;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        Fail(std::string("could not be written: ") + std::strerror(errno));
    }
}

bool OutputFile::Close(bool toDisk) {
    if (file == nullptr) return !failed;
    std::FILE* done = file;
    file = nullptr;
    bool flushed = std::fflush(done) == 0;
    if (toDisk && done != stdout) flushed = flushed && FlushToDisk(done);
    if (done != stdout) flushed = std::fclose(done) == 0 && flushed;
    if (!flushed && !failed) Fail(std::string("could not be written: ") + std::strerror(errno));
    return !failed;
}

bool OutputFile::Finish(bool toDisk) {
    Close(toDisk);
    if (Replaces()) {
        std::string why;
        if (!failed && !ReplaceFile(written, path, why)) Fail(why);
        if (failed) {
            std::error_code ignored;
            std::filesystem::remove(written, ignored);
        }
        written = path;
    }
    return !failed;
}

void OutputFile::Fail(const std::string& what) {
    failed = true;
    if (problem.empty()) problem = path + ": " + what;
}
