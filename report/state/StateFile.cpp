#include "report/state/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "report/outputs/OutputFile.h"

namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(50);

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
        // Opened with no sharing: a second run cannot open it while the first holds it.
        HANDLE file = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle = file;
            return true;
        }
        const bool busy = GetLastError() == ERROR_SHARING_VIOLATION;
        if (!busy) {
            why = path + ": cannot be made (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
#else
        if (descriptor < 0) descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            why = path + ": cannot be made: " + std::strerror(errno);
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

LoadedState LoadState(const std::string& path) {
    LoadedState loaded;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return loaded;  // a new count
    std::FILE* in = error ? nullptr : std::fopen(path.c_str(), "rb");
    // Read whole in one go where its size is known: a fleet's state is megabytes.
    std::error_code unsized;
    const auto size = in != nullptr ? std::filesystem::file_size(path, unsized) : 0;
    std::string text(unsized ? 0 : static_cast<size_t>(size), '\0');
    size_t length = in != nullptr ? std::fread(text.data(), 1, text.size(), in) : 0;
    char piece[1 << 16];
    for (size_t got = 1; in != nullptr && length == text.size() && got > 0;) {
        got = std::fread(piece, 1, sizeof(piece), in);  // grown meanwhile, or its size unknown
        text.append(piece, got);
        length += got;
    }
    text.resize(length);
    if (in == nullptr || std::ferror(in)) {
        loaded.error = path + ": cannot be read: " +
                       (error ? error.message() : std::string(std::strerror(errno)));
        if (in != nullptr) std::fclose(in);
        return loaded;
    }
    std::fclose(in);
    std::string why;
    StateRead parsed = StateRead::kDamaged;
    std::optional<CountState> state = ParseCountState(std::move(text), why, parsed);
    if (state) {
        loaded.state = std::move(*state);
        loaded.found = true;
        return loaded;
    }
    if (parsed == StateRead::kNewer) {
        loaded.error = path + ": " + why + "; left as it is";
        return loaded;
    }
    std::filesystem::rename(path, path + ".damaged", error);
    loaded.note = path + ": " + why + "; " +
                  (error ? "could not be set aside (" + error.message() + ")"
                         : "set aside as " + path + ".damaged") +
                  "; a new count begins";
    return loaded;
}

bool SaveState(const std::string& path, const CountState& state, std::string& why) {
    const std::string temporary = TemporaryBeside(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        PutCountState(state, [&](std::string_view piece) {
            ok = ok && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
        });
    }
    if (file != nullptr) ok = CloseToDisk(file) && ok;
    if (!ok) why = path + ": could not be written: " + std::strerror(errno);
    std::string refused;
    if (ok && !ReplaceFile(temporary, path, refused)) {
        why = path + ": " + refused;
        ok = false;
    }
    std::error_code ignored;
    if (!ok) std::filesystem::remove(temporary, ignored);
    return ok;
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

bool AppendPending(const std::string& path, const PendingLines& pending, std::string& why) {
    const std::optional<std::uint64_t> asked = FileSize(path);
    if (!asked) {
        why = path + ": cannot be asked its size";
        return false;
    }
    const std::uint64_t size = *asked;
    // What the file holds of the lines; none when somebody replaced or cut it meanwhile.
    std::uint64_t there =
        size >= pending.before ? std::min(size - pending.before, pending.length) : 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");  // made when there is none yet
    if (file == nullptr) {
        why = path + ": cannot be appended to: " + std::strerror(errno);
        return false;
    }
    std::ifstream lines(PendingPath(path), std::ios::binary);
    lines.seekg(static_cast<std::streamoff>(there));
    std::string piece(1 << 20, '\0');
    bool ok = true;
    while (ok && there < pending.length && lines) {
        lines.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(
                                     piece.size(), pending.length - there)));
        const auto got = static_cast<size_t>(lines.gcount());
        ok = std::fwrite(piece.data(), 1, got, file) == got;
        there += got;
    }
    ok = CloseToDisk(file) && ok;
    if (!ok) {
        why = path + ": could not be appended to: " + std::strerror(errno);
        return false;
    }
    if (there < pending.length) {
        why = PendingPath(path) + ": missing or cut short; " +
              std::to_string(pending.length - there) + " bytes of JSON Lines are lost";
    }
    lines.close();
    std::error_code ignored;
    std::filesystem::remove(PendingPath(path), ignored);
    return true;
}
