// What the reading of a kiosk's files met besides sessions.
#pragma once

#include <cstdint>

// Counts are 64-bit everywhere: a kiosk's folder may hold gigabytes of another program's lines.
struct ReadCounts {
    std::int64_t files = 0;
    std::int64_t unreadableFiles = 0;  // empty, or without one line of the session handler's format
    std::int64_t unreadableLines = 0;  // torn, garbled or cut short, in files that were read
    std::int64_t unlistedFolders = 0;  // folders whose listing failed or broke off

    void Add(const ReadCounts& more) {
        files += more.files;
        unreadableFiles += more.unreadableFiles;
        unreadableLines += more.unreadableLines;
        unlistedFolders += more.unlistedFolders;
    }
};
