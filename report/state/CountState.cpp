#include "report/state/CountState.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr char kHeaderWord[] = "vistalyne-log-report-state ";
constexpr int kFormat = 3;  // 3: the outcome windows-ended
constexpr char kSeal[] = "end ";
constexpr char kDigits[] = "0123456789abcdef";

// Names and pages are anybody's bytes: kept as hex, "-" when empty.
std::string Hex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// The words of one line, read in turn; any that is missing or malformed fails the whole line.
class Words {
public:
    explicit Words(std::string_view line) : rest(line) {}

    std::string_view Next() {
        const size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (word.empty()) ok = false;
        return word;
    }
    std::int64_t Number() { return Parsed<std::int64_t>(Next(), 10); }
    std::uint64_t Unsigned(int base = 10) { return Parsed<std::uint64_t>(Next(), base); }
    int Small(int below) {
        const std::int64_t value = Number();
        if (value < 0 || value >= below) ok = false;
        return static_cast<int>(value);
    }
    bool Flag() { return Small(2) == 1; }
    std::string Bytes() {
        const std::string_view word = Next();
        if (word == "-") return "";
        std::string out;
        if (word.size() % 2 != 0) ok = false;
        for (size_t i = 0; ok && i + 1 < word.size(); i += 2) {
            const auto high = std::string_view(kDigits).find(word[i]);
            const auto low = std::string_view(kDigits).find(word[i + 1]);
            if (high == std::string_view::npos || low == std::string_view::npos) ok = false;
            out.push_back(static_cast<char>(high * 16 + low));
        }
        return out;
    }
    bool Done() const { return ok && rest.empty(); }
    bool More() const { return ok && !rest.empty(); }

private:
    template <typename Value>
    Value Parsed(std::string_view word, int base) {
        Value value = 0;
        const auto done = std::from_chars(word.data(), word.data() + word.size(), value, base);
        if (word.empty() || done.ec != std::errc() || done.ptr != word.data() + word.size()) {
            ok = false;
        }
        return value;
    }

    std::string_view rest;
    bool ok = true;
};

constexpr int kMessageKinds = static_cast<int>(MessageKind::kWindowsEnded) + 1;

void PutDigest(std::string& text, const FileDigest& d) {
    const RunState& s = d.state;
    text += " " + std::to_string(d.unreadable) + " " + std::to_string(s.empty) + " " +
            std::to_string(s.first.Seconds()) + " " + std::to_string(s.last.Seconds()) + " " +
            std::to_string(static_cast<int>(s.firstKind)) + " " +
            std::to_string(static_cast<int>(s.lastKind)) + " " + Hex(s.page) + " " +
            std::to_string(s.pageFound) + " " + std::to_string(s.ignoredMessages) + " " +
            std::to_string(s.cause ? static_cast<int>(*s.cause) + 1 : 0) + " " +
            std::to_string(s.wentOwnWay) + " " + std::to_string(s.shutDown);
}

FileDigest TakeDigest(Words& words) {
    FileDigest d;
    RunState& s = d.state;
    d.unreadable = static_cast<int>(words.Small(1 << 30));
    s.empty = words.Flag();
    s.first = UtcTime::FromSeconds(words.Number());
    s.last = UtcTime::FromSeconds(words.Number());
    s.firstKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.lastKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.page = words.Bytes();
    s.pageFound = words.Flag();
    s.ignoredMessages = words.Small(1 << 30);
    const int cause = words.Small(kOutcomeCount + 1) - 1;
    if (cause >= 0) s.cause = static_cast<Outcome>(cause);
    s.wentOwnWay = words.Flag();
    s.shutDown = words.Flag();
    return d;
}

void PutCounts(std::string& text, const Kiosk& k) {
    text += "counts " + std::to_string(k.sessions);
    for (const int n : k.byOutcome) text += " " + std::to_string(n);
    text += " " + std::to_string(k.unclean) + " " + std::to_string(k.trouble) + " " +
            std::to_string(k.firstStart.Seconds()) + " " + std::to_string(k.lastStart.Seconds());
    for (const int n : k.durationsAtMost) text += " " + std::to_string(n);
    text += " " + std::to_string(k.durationSum) + " " + std::to_string(k.read.files) + " " +
            std::to_string(k.read.unreadableFiles) + " " + std::to_string(k.read.unreadableLines) +
            "\n";
}

// Formats before the third knew no windows-ended: their last outcome is unknown.
void TakeCounts(Words& words, Kiosk& k, std::int64_t format) {
    constexpr int kCountAtMost = 1 << 30;
    k.sessions = words.Small(kCountAtMost);
    const size_t outcomes = format >= 3 ? k.byOutcome.size() : k.byOutcome.size() - 1;
    for (size_t i = 0; i + 1 < outcomes; ++i) k.byOutcome[i] = words.Small(kCountAtMost);
    k.byOutcome[static_cast<size_t>(Outcome::kUnknown)] = words.Small(kCountAtMost);
    k.unclean = words.Small(kCountAtMost);
    k.trouble = words.Small(kCountAtMost);
    k.firstStart = UtcTime::FromSeconds(words.Number());
    k.lastStart = UtcTime::FromSeconds(words.Number());
    for (int& n : k.durationsAtMost) n = words.Small(kCountAtMost);
    k.durationSum = words.Number();
    k.read.files = words.Small(kCountAtMost);
    k.read.unreadableFiles = words.Small(kCountAtMost);
    k.read.unreadableLines = words.Small(kCountAtMost);
}

void PutFile(std::string& text, const KnownFile& k) {
    text += "file " + Hex(k.name) + " " + std::to_string(k.print) + " " + std::to_string(k.size) +
            " " + std::to_string(k.modified) + " " + std::to_string(k.offset) + " " +
            std::to_string(k.counted) + " " + std::to_string(k.first) + " " +
            std::to_string(k.goneSince);
    PutDigest(text, k.whole);
    text += "\n";
}

// A file's line of the given format; false when it is not whole.
bool TakeFile(Words& words, std::int64_t format, KnownFile& k) {
    k.name = words.Bytes();
    k.print = words.Unsigned();
    k.size = words.Unsigned();
    k.modified = words.Number();
    k.offset = words.Unsigned();
    k.counted = words.Flag();
    k.first = format >= 3 ? words.Flag() : k.counted;
    k.goneSince = words.Number();
    k.whole = TakeDigest(words);
    return words.Done();
}

// The seal of the third format: eight bytes a step, the state being read at every run.
std::uint64_t SealHash(std::string_view text) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = text.size();
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return TextHash(text.substr(at), hash);
}

}  // namespace

std::uint64_t NameHash(std::string_view name) {
    return TextHash(name);
}

void ParseFinished(FolderCount& folder) {
    std::string_view rest = folder.finished.text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        Words words(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        KnownFile k;
        if (words.Next() == "file" && TakeFile(words, 3, k)) folder.files.push_back(std::move(k));
    }
    folder.finished = FinishedFiles();
}

std::uint64_t TextHash(std::string_view text, std::uint64_t hash) {
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string CountStateText(const CountState& state) {
    std::string text = kHeaderWord + std::to_string(kFormat) + "\n";
    for (const auto& entry : state.folders) {
        const FolderCount& f = entry.second;
        text += "folder " + Hex(entry.first) + " " + std::to_string(f.counted.countSince) + "\n";
        PutCounts(text, f.counted);
        if (!f.openStarts.empty()) {
            text += "open";
            for (const std::int64_t start : f.openStarts) text += " " + std::to_string(start);
            text += "\n";
        }
        // The files that change no more go in one block the next run may leave unread.
        std::string finished = f.finished.text;
        std::uint64_t count = f.finished.count, names = f.finished.names;
        for (const KnownFile& k : f.files) {
            const bool done = k.Present() && k.Finished();
            if (done) {
                ++count;
                names ^= NameHash(k.name);
            }
            PutFile(done ? finished : text, k);
        }
        if (count > 0) {
            text += "finished " + std::to_string(count) + " " + std::to_string(names) + " " +
                    std::to_string(finished.size()) + "\n" + finished;
        }
    }
    if (!state.linesHeld.empty()) {
        text += "held-until " + std::to_string(state.linesHeldUntil) + "\n";
        for (const std::uint64_t key : state.linesHeld)
            text += "held " + std::to_string(key) + "\n";
    }
    if (state.pending) {
        text += "pending " + std::to_string(state.pending->before) + " " +
                std::to_string(state.pending->length) + "\n";
    }
    char seal[17];
    const std::uint64_t hash = SealHash(text);
    for (int i = 0; i < 16; ++i) seal[i] = kDigits[(hash >> (60 - 4 * i)) & 15];
    seal[16] = '\0';
    text.append(kSeal).append(seal).append("\n");  // a state may be megabytes: not copied again
    return text;
}

std::optional<CountState> ParseCountState(std::string_view text, std::string& why,
                                          StateRead& read) {
    read = StateRead::kDamaged;
    if (text.empty()) {
        why = "empty";
        return std::nullopt;
    }
    const size_t headerEnd = text.find('\n');
    const std::string_view word(kHeaderWord);
    if (text.substr(0, word.size()) != word || headerEnd == std::string_view::npos) {
        why = "not a state of this report";
        return std::nullopt;
    }
    Words header(text.substr(word.size(), headerEnd - word.size()));
    const std::int64_t format = header.Number();
    if (!header.Done() || format < 1) {
        why = "not a state of this report";
        return std::nullopt;
    }
    if (format > kFormat) {
        read = StateRead::kNewer;
        why = "a state of a newer report (format " + std::to_string(format) + "; this one reads " +
              std::to_string(kFormat) + " and earlier)";
        return std::nullopt;
    }
    const size_t sealAt = text.rfind(std::string("\n") + kSeal);
    if (sealAt == std::string_view::npos || text.back() != '\n') {
        why = "cut short";
        return std::nullopt;
    }
    Words sealWords(text.substr(sealAt + 1 + 4, text.size() - sealAt - 6));
    const std::string_view sealed = text.substr(0, sealAt + 1);
    const std::uint64_t seal = format >= 3 ? SealHash(sealed) : TextHash(sealed);
    if (sealWords.Unsigned(16) != seal || !sealWords.Done()) {
        why = "damaged: its contents do not match their seal";
        return std::nullopt;
    }
    CountState state;
    FolderCount* folder = nullptr;
    size_t at = headerEnd + 1;
    while (at <= sealAt) {
        const size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        Words words(line);
        const std::string_view kind = words.Next();
        if (kind == "folder") {
            const std::string label = words.Bytes();
            folder = &state.folders[label];
            folder->counted.folder = label;
            folder->counted.countSince = words.Number();
            if (format == 1) {
                // from, the newest line read, the last name and the others' count and hash:
                // only from still tells anything.
                folder->earlier.emplace().from = words.Number();
                for (int i = 0; i < 4; ++i) (void)words.Next();
            }
        } else if (kind == "counts" && folder != nullptr) {
            TakeCounts(words, folder->counted, format);
        } else if (kind == "file" && folder != nullptr && format >= 2) {
            KnownFile k;
            (void)TakeFile(words, format, k);  // whether the line is whole is asked below
            folder->files.push_back(std::move(k));
        } else if (kind == "finished" && folder != nullptr && format >= 3) {
            FinishedFiles& finished = folder->finished;
            finished.count = words.Unsigned();
            finished.names = words.Unsigned();
            const std::uint64_t bytes = words.Unsigned();
            if (!words.Done() || bytes > sealAt + 1 - at ||
                (bytes > 0 && text[at + bytes - 1] != '\n')) {
                why = "damaged: its finished files";
                return std::nullopt;
            }
            finished.text.assign(text.substr(at, bytes));  // read when a run needs them
            at += bytes;
        } else if (kind == "open" && folder != nullptr && format >= 2) {
            while (words.More()) folder->openStarts.push_back(words.Number());
        } else if (kind == "held-until" && format >= 2) {
            state.linesHeldUntil = words.Number();
        } else if (kind == "held" && format >= 2) {
            state.linesHeld.insert(words.Unsigned());
        } else if (kind == "seen" && folder != nullptr && folder->earlier) {
            const std::int64_t first = words.Number();
            folder->earlier->seen.emplace(first, words.Bytes());
        } else if (kind == "mark" && folder != nullptr && folder->earlier) {
            // A file of a session still open: read again from its start, as a new one.
            (void)words.Bytes();
            for (int i = 0; i < 4; ++i) (void)words.Next();
            (void)TakeDigest(words);
        } else if (kind == "pending") {
            state.pending = PendingLines{words.Unsigned(), words.Unsigned()};
        } else {
            why = "damaged: line " + std::string(line.substr(0, 40));
            return std::nullopt;
        }
        if (!words.Done()) {
            why = "damaged: line " + std::string(line.substr(0, 40));
            return std::nullopt;
        }
    }
    read = StateRead::kRead;
    return state;
}
