// A kiosk's folder held open while its log files are read: each file opened by its name in the
// folder, for reading only, and asked its size and time through the same handle. Opening a file
// by its name in a folder held open spares the system a walk of the whole path for each file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/reading/LogSource.h"

// The size and modification time of a file: a run with a state tells a file that did not change
// from these alone, without opening it.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970 (in the system's steps)
};

// One log file open for reading, and nothing else: no right to write to it or remove it, so that
// the session handler, which appends to it, is never stood in the way of.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const;
    // Up to size bytes from where it stands: how many, 0 at its end, -1 when it cannot be read.
    std::int64_t Read(char* into, std::uint64_t size);
    bool Seek(std::uint64_t offset);
    std::optional<FileFacts> Facts() const;

private:
    friend class FolderFiles;
#ifdef _WIN32
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif
};

// Why the last call of this thread that failed here (a file opened, read or asked about) failed,
// as the system says it; empty when the file is gone (removed since it was listed).
std::string WhyNotRead();

class FolderFiles {
public:
    explicit FolderFiles(const LogFolder& folder);
    ~FolderFiles();
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    // The folder's file listed at that place, opened; closed when it cannot be.
    ReadOnlyFile Open(size_t file) const;
    // Its size and time; nothing when it cannot be asked (gone, or not reachable).
    std::optional<FileFacts> Facts(size_t file) const;

private:
    const LogFolder& folder;
#ifndef _WIN32
    int descriptor = -1;  // the folder's, where the system gives one
#endif
};
