#include "report/outputs/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kOutputBufferBytes = 1 << 20;
constexpr auto kReplaceTriesFor = std::chrono::seconds(1);
constexpr auto kReplacePause = std::chrono::milliseconds(50);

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

}  // namespace

std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> made{0};
#ifdef _WIN32
    const long long process = _getpid();
#else
    const long long process = getpid();
#endif
    return path + ".tmp-" + std::to_string(process) + "-" + std::to_string(made++);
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
    if (file == nullptr || file == stdout) return;
    std::fclose(file);
    file = nullptr;
    if (written != path) {  // never finished: the file it would replace stays as it was
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
    }
}

bool OutputFile::Open(const std::string& named, bool replacing) {
    path = named;
    written = replacing && named != "-" ? TemporaryBeside(named) : named;
    file = named == "-" ? stdout : std::fopen(written.c_str(), "wb");
    if (file == nullptr) {
        Fail(std::string("cannot be opened for writing: ") + std::strerror(errno));
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, kOutputBufferBytes);
    return true;
}

void OutputFile::Write(const std::string& text) {
    if (file == nullptr || failed) return;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        Fail(std::string("could not be written: ") + std::strerror(errno));
    }
}

bool OutputFile::Finish(bool toDisk) {
    if (file == nullptr) return !failed;
    std::FILE* done = file;
    file = nullptr;
    bool flushed = std::fflush(done) == 0;
    if (toDisk && done != stdout) flushed = flushed && FlushToDisk(done);
    if (done != stdout) flushed = std::fclose(done) == 0 && flushed;
    if (!flushed && !failed) Fail(std::string("could not be written: ") + std::strerror(errno));
    if (written != path) {
        std::string why;
        if (!failed && !ReplaceFile(written, path, why)) Fail(why);
        std::error_code ignored;
        if (failed) std::filesystem::remove(written, ignored);
    }
    return !failed;
}

void OutputFile::Fail(const std::string& what) {
    failed = true;
    if (problem.empty()) problem = path + ": " + what;
}
