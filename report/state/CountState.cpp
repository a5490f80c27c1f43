#include "report/state/CountState.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "report/sessions/Runs.h"

namespace {

constexpr char kHeaderWord[] = "vistalyne-log-report-state ";
// 3: the outcome windows-ended; 4: names as they are, the finished files that stand alone
// marked, a seal taken four words at a time.
constexpr int kFormat = 4;
constexpr char kSeal[] = "end ";
constexpr char kDigits[] = "0123456789abcdef";

// Names, labels and pages are anybody's bytes. A line's last word is taken to its end, so
// only a line's end and the escape itself are escaped there; a word amid a line has its spaces
// escaped too, and is "-" when empty.
void PutEscaped(std::string& text, std::string_view bytes, bool amidLine) {
    if (amidLine && (bytes.empty() || bytes == "-")) {
        text += bytes.empty() ? "-" : "\\2d";
        return;
    }
    for (const char c : bytes) {
        if (c == '\\' || c == '\n' || c == '\r' || (amidLine && c == ' ')) {
            const auto byte = static_cast<unsigned char>(c);
            text += '\\';
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        } else {
            text += c;
        }
    }
}

// The bytes an escaped word stands for; false when an escape is malformed.
bool Unescape(std::string_view word, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            bytes += word[i];
            continue;
        }
        const std::string_view digits(kDigits);
        const size_t high = i + 2 < word.size() ? digits.find(word[i + 1]) : std::string_view::npos;
        const size_t low = high != std::string_view::npos ? digits.find(word[i + 2]) : high;
        if (low == std::string_view::npos) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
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
    // What is left of the line: its last word, which may hold spaces.
    std::string_view Rest() {
        const std::string_view all = rest;
        rest = std::string_view();
        return all;
    }
    // An escaped word amid the line, or the rest of it.
    std::string Escaped(bool amidLine) {
        const std::string_view word = amidLine ? Next() : Rest();
        std::string bytes;
        if (amidLine && word == "-") return bytes;
        if (!Unescape(word, bytes)) ok = false;
        return bytes;
    }
    int Small(int below) {
        const std::int64_t value = Number();
        if (value < 0 || value >= below) ok = false;
        return static_cast<int>(value);
    }
    bool Flag() { return Small(2) == 1; }
    std::string Hex() {  // the formats before the fourth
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

// Numbers and flags, each after a space.
template <typename Number>
void PutNumbers(std::string& text, std::initializer_list<Number> numbers) {
    char digits[24];
    for (const Number n : numbers) {
        text += ' ';
        const auto done = std::to_chars(digits, digits + sizeof(digits), n);
        text.append(digits, done.ptr);
    }
}

void PutDigest(std::string& text, const FileDigest& d) {
    const RunState& s = d.state;
    PutNumbers<std::int64_t>(text, {d.unreadable, s.empty, s.first.Seconds(), s.last.Seconds(),
                                    static_cast<int>(s.firstKind), static_cast<int>(s.lastKind)});
    text += ' ';
    PutEscaped(text, s.page, true);
    PutNumbers<std::int64_t>(
        text, {s.pageFound, s.ignoredMessages, s.cause ? static_cast<int>(*s.cause) + 1 : 0,
               s.wentOwnWay, s.shutDown});
}

FileDigest TakeDigest(Words& words, std::int64_t format) {
    FileDigest d;
    RunState& s = d.state;
    d.unreadable = static_cast<int>(words.Small(1 << 30));
    s.empty = words.Flag();
    s.first = UtcTime::FromSeconds(words.Number());
    s.last = UtcTime::FromSeconds(words.Number());
    s.firstKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.lastKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.page = format >= 4 ? words.Escaped(true) : words.Hex();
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

// A finished file that is a whole closed session by itself (or holds no session at all): no
// file that arrives can join it. Its line says so, and is left unread while its name is listed.
bool StandsAlone(const KnownFile& k) {
    return k.whole.state.empty || (k.first && StandsAlone(k.whole.state));
}

constexpr std::string_view kAloneWord = "alone";
// A file's line: its kind, the length its name takes at the line's end (so that a run finds
// the names of a folder's finished files without reading their lines), 20 numbers and words,
// then its name.
void PutFile(std::string& text, const KnownFile& k, std::string_view kind) {
    std::string name;
    PutEscaped(name, k.name, false);
    text += kind;
    PutNumbers<std::uint64_t>(text, {name.size(), k.print, k.size});
    PutNumbers<std::int64_t>(text, {k.modified});
    PutNumbers(text, {k.offset});
    PutNumbers<std::int64_t>(text, {k.counted, k.first});
    PutNumbers(text, {k.wentOn});
    PutNumbers<std::int64_t>(text, {k.goneSince});
    PutDigest(text, k.whole);
    text += ' ';
    text += name;
    text += '\n';
}

// A file's line of the given format, after its kind; false when it is not whole.
bool TakeFile(Words& words, std::int64_t format, KnownFile& k) {
    if (format < 4) k.name = words.Hex();
    const std::uint64_t nameLength = format >= 4 ? words.Unsigned() : 0;
    k.print = words.Unsigned();
    k.size = words.Unsigned();
    k.modified = words.Number();
    k.offset = words.Unsigned();
    k.counted = words.Flag();
    k.first = format >= 3 ? words.Flag() : k.counted;
    if (format >= 4) k.wentOn = words.Unsigned();
    k.goneSince = words.Number();
    k.whole = TakeDigest(words, format);
    if (format >= 4) {
        const std::string_view rest = words.Rest();
        std::string bytes;
        if (rest.size() != nameLength || !Unescape(rest, bytes)) return false;
        k.name = std::move(bytes);
        return true;
    }
    return words.Done();
}

// Where a finished file's line starts among the runs, when it stands alone and holds a run.
std::optional<StartKey> AloneStart(const KnownFile& k, std::string_view kind) {
    if (kind != kAloneWord || k.whole.state.empty) return std::nullopt;
    return StartKey{k.whole.state.first.Seconds(), k.name};
}

void Later(std::optional<StartKey>& latest, std::optional<StartKey> start) {
    if (start && (!latest || *latest < *start)) latest = std::move(start);
}

// Calls take with each line of the pieces, without its end.
template <typename Take>
void EachLine(const std::vector<std::string_view>& pieces, Take take) {
    for (std::string_view rest : pieces) {
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            take(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
}

// The file a finished line holds; false when it is not whole.
bool TakeFinishedLine(std::string_view line, KnownFile& k, std::string_view& kind) {
    Words words(line);
    kind = words.Next();
    return (kind == "file" || kind == kAloneWord) && TakeFile(words, kFormat, k);
}

// The seal of the fourth format: four words at a time, the state being read at every run.
class Sealer {
public:
    void Add(std::string_view piece) {
        length += piece.size();
        if (held > 0) {
            const size_t taken = std::min(piece.size(), sizeof(block) - held);
            std::memcpy(block + held, piece.data(), taken);
            held += taken;
            piece.remove_prefix(taken);
            if (held < sizeof(block)) return;
            Step(block);
            held = 0;
        }
        for (; piece.size() >= sizeof(block); piece.remove_prefix(sizeof(block)))
            Step(piece.data());
        std::memcpy(block, piece.data(), piece.size());
        held = piece.size();
    }
    std::uint64_t Finish() const {
        std::uint64_t hash = length;
        for (const std::uint64_t lane : lanes) hash = (hash ^ lane) * kMultiplier;
        return TextHash(std::string_view(block, held), hash);
    }

private:
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    void Step(const char* at) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, at + 8 * i, 8);
            lanes[i] = (lanes[i] ^ word) * kMultiplier;
            lanes[i] ^= lanes[i] >> 29;
        }
    }
    std::uint64_t lanes[4] = {1, 2, 3, 4};
    char block[32] = {};
    size_t held = 0;
    std::uint64_t length = 0;
};

std::uint64_t SealOf(std::string_view text) {
    Sealer sealer;
    sealer.Add(text);
    return sealer.Finish();
}

// The seal of the third format: eight bytes a step.
std::uint64_t ThirdSeal(std::string_view text) {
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
    // Eight bytes a step: a run asks it of every name a folder lists.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = name.size();
    for (; name.size() >= 8; name.remove_prefix(8)) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data(), 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return TextHash(name, hash);
}

void ParseFinished(FolderCount& folder) {
    EachLine(folder.finished.pieces, [&](std::string_view line) {
        KnownFile k;
        std::string_view kind;
        if (TakeFinishedLine(line, k, kind)) folder.files.push_back(std::move(k));
    });
    folder.finished = FinishedFiles();
}

bool SplitFinished(FolderCount& folder, const std::vector<std::uint64_t>& listed,
                   std::vector<std::uint64_t>& unread) {
    FinishedFiles& finished = folder.finished;
    const auto isListed = [&](std::uint64_t name) {
        return std::binary_search(listed.begin(), listed.end(), name);
    };
    if (finished.latest && !isListed(NameHash(finished.latest->name))) return false;
    const std::uint64_t latest = finished.latest ? NameHash(finished.latest->name) : 0;
    std::vector<std::string_view> kept;
    const char* keptFrom = nullptr;  // the kept lines run on from here
    const char* keptTo = nullptr;
    const auto keep = [&] {
        if (keptFrom != keptTo) kept.emplace_back(keptFrom, static_cast<size_t>(keptTo - keptFrom));
        keptFrom = keptTo = nullptr;
    };
    std::string bytes;
    EachLine(finished.pieces, [&](std::string_view line) {
        // The name ends the line, in as many bytes as the word after the kind says.
        const size_t space = line.find(' ');
        const size_t lengthEnd = line.find(' ', space + 1);
        std::uint64_t length = line.size();
        if (lengthEnd != std::string_view::npos) {
            std::from_chars(line.data() + space + 1, line.data() + lengthEnd, length);
        }
        const bool whole = lengthEnd != std::string_view::npos && length < line.size() - lengthEnd;
        std::string_view name = whole ? line.substr(line.size() - length) : std::string_view();
        if (name.find('\\') != std::string_view::npos && Unescape(name, bytes)) name = bytes;
        const std::uint64_t hash = NameHash(name);
        const bool stays = whole && line.substr(0, space) == kAloneWord && isListed(hash) &&
                           !(finished.latest && hash == latest);
        if (stays) {
            if (keptTo != line.data()) keep();
            if (keptFrom == nullptr) keptFrom = line.data();
            keptTo = line.data() + line.size() + 1;
            unread.push_back(hash);
            return;
        }
        keep();
        KnownFile k;
        std::string_view kind;
        if (!TakeFinishedLine(line, k, kind)) return;
        --finished.count;
        finished.names ^= NameHash(k.name);
        folder.files.push_back(std::move(k));
    });
    keep();
    std::sort(unread.begin(), unread.end());
    finished.pieces = std::move(kept);
    finished.atMost = finished.latest.has_value();  // the latest is out: none kept is later
    return true;
}

std::uint64_t TextHash(std::string_view text, std::uint64_t hash) {
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

void PutCountState(const CountState& state, const std::function<void(std::string_view)>& put) {
    constexpr size_t kPutAtLeast = 1 << 16;
    Sealer sealer;
    const auto sealed = [&](std::string_view piece) {
        sealer.Add(piece);
        put(piece);
    };
    std::string text = kHeaderWord + std::to_string(kFormat) + "\n";
    for (const auto& entry : state.folders) {
        const FolderCount& f = entry.second;
        text += "folder " + std::to_string(f.counted.countSince) + " ";
        PutEscaped(text, entry.first, false);
        text += "\n";
        PutCounts(text, f.counted);
        if (!f.openStarts.empty()) {
            text += "open";
            for (const std::int64_t start : f.openStarts) PutNumbers(text, {start});
            text += "\n";
        }
        // The files that change no more go in one block the next run may leave unread: the
        // lines still unread as they were, then those read now. Those are put twice, first for
        // the block's length only: a first run's block may be tens of megabytes.
        std::uint64_t count = f.finished.count, names = f.finished.names, bytes = 0;
        std::optional<StartKey> latest;
        std::string line;
        const auto kindOf = [](const KnownFile& k) {
            return StandsAlone(k) ? kAloneWord : std::string_view("file");
        };
        for (const KnownFile& k : f.files) {
            if (!k.Present() || !k.Finished()) {
                PutFile(text, k, "file");
                continue;
            }
            ++count;
            names ^= NameHash(k.name);
            line.clear();
            PutFile(line, k, kindOf(k));
            bytes += line.size();
            Later(latest, AloneStart(k, kindOf(k)));
        }
        if (f.finished.latest && (!f.finished.atMost || !latest || latest < f.finished.latest)) {
            if (!f.finished.atMost) {
                Later(latest, f.finished.latest);
            } else {  // the latest kept was read, and is no more: which is, the lines say
                EachLine(f.finished.pieces, [&](std::string_view kept) {
                    KnownFile k;
                    std::string_view kind;
                    if (TakeFinishedLine(kept, k, kind)) Later(latest, AloneStart(k, kind));
                });
            }
        }
        if (count == 0) continue;
        for (const std::string_view piece : f.finished.pieces) bytes += piece.size();
        text += "finished " + std::to_string(count) + " " + std::to_string(names) + " " +
                std::to_string(bytes);
        if (latest) {
            PutNumbers(text, {latest->first});
            text += ' ';
            PutEscaped(text, latest->name, false);
        }
        text += "\n";
        sealed(text);
        text.clear();
        for (const std::string_view piece : f.finished.pieces) sealed(piece);
        for (const KnownFile& k : f.files) {
            if (!k.Present() || !k.Finished()) continue;
            PutFile(text, k, kindOf(k));
            if (text.size() < kPutAtLeast) continue;
            sealed(text);
            text.clear();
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
    sealed(text);
    const std::uint64_t hash = sealer.Finish();
    char seal[] = "end 0123456789abcdef\n";
    for (int i = 0; i < 16; ++i) seal[4 + i] = kDigits[(hash >> (60 - 4 * i)) & 15];
    put(seal);
}

std::string CountStateText(const CountState& state) {
    std::string text;
    PutCountState(state, [&](std::string_view piece) { text += piece; });
    return text;
}

std::optional<CountState> ParseCountState(std::string kept, std::string& why, StateRead& read) {
    const auto source = std::make_shared<const std::string>(std::move(kept));
    const std::string_view text = *source;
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
    const std::uint64_t seal = format >= 4   ? SealOf(sealed)
                               : format == 3 ? ThirdSeal(sealed)
                                             : TextHash(sealed);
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
            std::string label = format >= 4 ? std::string() : words.Hex();
            const std::int64_t since = words.Number();
            if (format >= 4) label = words.Escaped(false);
            folder = &state.folders[label];
            folder->counted.folder = label;
            folder->counted.countSince = since;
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
            if (format >= 4 && words.More()) {
                const std::int64_t first = words.Number();
                finished.latest = StartKey{first, words.Escaped(false)};
            }
            if (!words.Done() || bytes > sealAt + 1 - at ||
                (bytes > 0 && text[at + bytes - 1] != '\n')) {
                why = "damaged: its finished files";
                return std::nullopt;
            }
            finished.source = source;  // read when a run needs them
            finished.pieces.assign(1, text.substr(at, bytes));
            at += bytes;
            if (format == 3) {  // lines of the third format: read now, written anew
                std::string_view rest = finished.pieces.front();
                for (; !rest.empty();
                     rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1))) {
                    Words line(rest.substr(0, rest.find('\n')));
                    KnownFile k;
                    if (line.Next() != "file" || !TakeFile(line, format, k)) {
                        why = "damaged: its finished files";
                        return std::nullopt;
                    }
                    folder->files.push_back(std::move(k));
                }
                finished = FinishedFiles();
            }
        } else if (kind == "open" && folder != nullptr && format >= 2) {
            while (words.More()) folder->openStarts.push_back(words.Number());
        } else if (kind == "held-until" && format >= 2) {
            state.linesHeldUntil = words.Number();
        } else if (kind == "held" && format >= 2) {
            state.linesHeld.insert(words.Unsigned());
        } else if (kind == "seen" && folder != nullptr && folder->earlier) {
            const std::int64_t first = words.Number();
            folder->earlier->seen.emplace(first, words.Hex());
        } else if (kind == "mark" && folder != nullptr && folder->earlier) {
            // A file of a session still open: read again from its start, as a new one.
            (void)words.Hex();
            for (int i = 0; i < 4; ++i) (void)words.Next();
            (void)TakeDigest(words, format);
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
