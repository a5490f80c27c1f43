// One log file taken in line by line, in pieces of any size: memory stays the same whatever
// a file holds, and only its run's state is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "report/reading/FolderFiles.h"
#include "report/sessions/RunState.h"

struct FileDigest {
    RunState state;
    std::int64_t unreadable = 0;  // pieces that are no whole line
};

// Takes a file's bytes piece by piece, in order; the digest is the same however the bytes
// are cut. Of a line that grows past kLogLineBytesAtMost only its head is kept, which is all
// that tells what the line is: a whole one (a kiosk's message of any length) is read by it.
class LogDigester {
public:
    LogDigester() = default;
    // Goes on from what an earlier digester had taken of the whole lines of a file.
    explicit LogDigester(FileDigest wholeLines) : digest(std::move(wholeLines)) {}

    void Feed(std::string_view piece);
    // What the whole lines fed so far give, and how many bytes they span: a file read again
    // later goes on from there.
    const FileDigest& WholeLines() const { return digest; }
    std::uint64_t WholeLineBytes() const { return wholeBytes; }
    // The digest of the bytes fed; a last line without its CR LF counts as unreadable.
    FileDigest Finish();

private:
    FileDigest digest;
    std::string pending;       // the start of a line whose end has not come yet
    bool overlong = false;     // in a line too long to keep, until its CR LF
    std::string overlongHead;  // its first kLogLineHeadBytes
    char overlongLast = 0;     // its last byte so far, but a CR that may end it
    std::uint64_t fed = 0;
    std::uint64_t wholeBytes = 0;
};

// All of one file's bytes at once.
FileDigest DigestLogFile(std::string_view bytes);

// Feeds the bytes of the file opened from offset to its end, read in pieces through buffer (the
// caller's, reused from file to file), keeping the first headBytes of them in head when it is
// given, and its size and time as it was opened in facts. False when it cannot be read.
bool FeedLogFileFrom(ReadOnlyFile& file, std::uint64_t offset, std::string& buffer,
                     LogDigester& digester, std::uint64_t& bytesRead, std::string* head = nullptr,
                     size_t headBytes = 0, FileFacts* facts = nullptr);
