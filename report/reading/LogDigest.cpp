#include "report/reading/LogDigest.h"

#include <cstdio>

#include <algorithm>

namespace {

constexpr size_t kReadPieceBytes = 1 << 20;
constexpr char kLineEnd[] = "\r\n";

}  // namespace

void LogDigester::Feed(std::string_view piece) {
    // Lines are read where they stand in the piece; only a line's start that the piece ends
    // in is copied, to be joined to the next.
    fed += piece.size();
    std::string_view bytes = piece;
    size_t searchFrom = 0;  // what came before holds no line end, but may end in its CR
    if (!pending.empty()) {
        searchFrom = pending.size() - 1;
        pending.append(piece);
        bytes = pending;
    }
    size_t start = 0;
    if (overlong) {
        const size_t end = bytes.find(kLineEnd, searchFrom);
        if (end == std::string_view::npos) {
            // Nothing more of the long line is kept but its last byte, and a CR that a LF in the
            // next piece may end.
            const bool endsInCr = !bytes.empty() && bytes.back() == '\r';
            if (bytes.size() > (endsInCr ? 1u : 0u))
                overlongLast = bytes[bytes.size() - 1 - endsInCr];
            pending.assign(endsInCr ? "\r" : "");
            return;
        }
        // The whole line ends here: it is told by its head and whether it ends in "|".
        if (end > 0) overlongLast = bytes[end - 1];
        if (overlongLast == '|') overlongHead.push_back('|');
        digest.unreadable += ForEachLogLine(
            overlongHead, [this](const LogLineView& line) { digest.state.Take(line); });
        overlongHead.clear();
        overlong = false;
        start = end + 2;
    }
    size_t lastEnd = bytes.substr(searchFrom).rfind(kLineEnd);
    if (lastEnd != std::string_view::npos) lastEnd += searchFrom;
    if (lastEnd != std::string_view::npos && lastEnd + 2 > start) {
        digest.unreadable +=
            ForEachLogLine(bytes.substr(start, lastEnd + 2 - start),
                           [this](const LogLineView& line) { digest.state.Take(line); });
        start = lastEnd + 2;
    }
    wholeBytes = fed - (bytes.size() - start);
    if (bytes.size() - start > kLogLineBytesAtMost + 1) {  // past the bound, even less a CR
        overlong = true;
        overlongHead.assign(bytes.substr(start, kLogLineHeadBytes));
        const bool endsInCr = bytes.back() == '\r';
        overlongLast = bytes[bytes.size() - 1 - endsInCr];
        pending.assign(endsInCr ? "\r" : "");
    } else if (bytes.data() == pending.data()) {
        pending.erase(0, start);
    } else {
        pending.assign(bytes.substr(start));
    }
}

FileDigest LogDigester::Finish() {
    if (overlong) {
        ++digest.unreadable;  // cut short: no end came
        overlongHead.clear();
    } else {
        digest.unreadable +=
            ForEachLogLine(pending, [this](const LogLineView& line) { digest.state.Take(line); });
    }
    pending.clear();
    overlong = false;
    FileDigest done = std::move(digest);
    digest = FileDigest();
    return done;
}

FileDigest DigestLogFile(std::string_view bytes) {
    LogDigester digester;
    digester.Feed(bytes);
    return digester.Finish();
}

bool DigestLogFileAt(const std::filesystem::path& path, std::string& buffer, FileDigest& digest,
                     std::uint64_t& bytesRead) {
    LogDigester digester;
    if (!FeedLogFileFrom(path, 0, buffer, digester, bytesRead)) return false;
    digest = digester.Finish();
    return true;
}

bool FeedLogFileFrom(const std::filesystem::path& path, std::uint64_t offset, std::string& buffer,
                     LogDigester& digester, std::uint64_t& bytesRead, std::string* head,
                     size_t headBytes, FileFacts* facts) {
    // Through the C library: the file's facts come from the handle opened, not from a second
    // walk of its path.
#ifdef _WIN32
    std::FILE* in = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(path.c_str(), "rb");
#endif
    if (in == nullptr) return false;
    bool read = true;
    if (facts != nullptr) {
        const std::optional<FileFacts> asked = FactsOfOpen(in);
        read = asked.has_value();
        if (read) *facts = *asked;
    }
#ifdef _WIN32
    if (read && offset > 0) read = _fseeki64(in, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    if (read && offset > 0) read = fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    buffer.resize(kReadPieceBytes);
    // Read to its end, whatever its size was: a file that grows or shrinks meanwhile is
    // taken as far as it goes.
    while (read) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        bytesRead += got;
        if (head != nullptr && head->size() < headBytes) {
            head->append(buffer.data(), std::min(got, headBytes - head->size()));
        }
        digester.Feed(std::string_view(buffer.data(), got));
        if (got < buffer.size()) {
            read = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    return read;
}
