#include "report/reading/LogDigest.h"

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

bool FeedLogFileFrom(ReadOnlyFile& file, std::uint64_t offset, std::string& buffer,
                     LogDigester& digester, std::uint64_t& bytesRead, std::string* head,
                     size_t headBytes, FileFacts* facts) {
    if (!file.IsOpen()) return false;
    if (facts != nullptr) {
        const std::optional<FileFacts> asked = file.Facts();
        if (!asked) return false;
        *facts = *asked;
    }
    if (offset > 0 && !file.Seek(offset)) return false;
    buffer.resize(kReadPieceBytes);
    // Read to its end, whatever its size was: a file that grows or shrinks meanwhile is
    // taken as far as it goes.
    for (;;) {
        const std::int64_t got = file.Read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        const auto piece = static_cast<size_t>(got);
        bytesRead += piece;
        if (head != nullptr && head->size() < headBytes) {
            head->append(buffer.data(), std::min(piece, headBytes - head->size()));
        }
        digester.Feed(std::string_view(buffer.data(), piece));
    }
}
