#include "report/state/TextState.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr char kHeaderWord[] = "vistalyne-log-report-state ";
// 3: the outcome windows-ended; 4: names as they are, the finished files that stand alone
// marked, a seal taken four words at a time.
constexpr int kFormat = 4;
constexpr char kSeal[] = "end ";
constexpr char kDigits[] = "0123456789abcdef";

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
    std::int64_t Count() {
        const std::int64_t value = Number();
        if (value < 0) ok = false;
        return value;
    }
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

FileDigest TakeDigest(Words& words, std::int64_t format) {
    FileDigest d;
    RunState& s = d.state;
    d.unreadable = words.Count();
    s.empty = words.Flag();
    s.first = UtcTime::FromSeconds(words.Number());
    s.last = UtcTime::FromSeconds(words.Number());
    s.firstKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.lastKind = static_cast<MessageKind>(words.Small(kMessageKinds));
    s.page = format >= 4 ? words.Escaped(true) : words.Hex();
    s.pageFound = words.Flag();
    s.ignoredMessages = words.Count();
    const int cause = words.Small(kOutcomeCount + 1) - 1;
    if (cause >= 0) s.cause = static_cast<Outcome>(cause);
    s.wentOwnWay = words.Flag();
    s.shutDown = words.Flag();
    return d;
}

// Formats before the third knew no windows-ended: their last outcome is unknown. Counts are
// taken whole, however large they grew.
void TakeCounts(Words& words, Kiosk& k, std::int64_t format) {
    k.sessions = words.Count();
    const size_t outcomes = format >= 3 ? k.byOutcome.size() : k.byOutcome.size() - 1;
    for (size_t i = 0; i + 1 < outcomes; ++i) k.byOutcome[i] = words.Count();
    k.byOutcome[static_cast<size_t>(Outcome::kUnknown)] = words.Count();
    k.unclean = words.Count();
    k.trouble = words.Count();
    k.firstStart = UtcTime::FromSeconds(words.Number());
    k.lastStart = UtcTime::FromSeconds(words.Number());
    for (std::int64_t& n : k.durationsAtMost) n = words.Count();
    k.durationSum = words.Number();
    k.read.files = words.Count();
    k.read.unreadableFiles = words.Count();
    k.read.unreadableLines = words.Count();
}

// A file's line of the given format, after its kind; false when it is not whole.
bool TakeFile(Words& words, std::int64_t format, TextFile& k) {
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
bool TakeFinishedLine(std::string_view line, TextFile& k, std::string_view& kind) {
    Words words(line);
    kind = words.Next();
    return (kind == "file" || kind == "alone") && TakeFile(words, kFormat, k);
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

namespace {

void ParseFinished(TextFolder& folder) {
    EachLine(folder.finished.pieces, [&](std::string_view line) {
        TextFile k;
        std::string_view kind;
        if (TakeFinishedLine(line, k, kind)) folder.files.push_back(std::move(k));
    });
    folder.finished = TextFinished();
}

}  // namespace

bool IsTextState(std::string_view head) {
    return head.substr(0, sizeof(kHeaderWord) - 1) == kHeaderWord;
}

std::uint64_t TextHash(std::string_view text, std::uint64_t hash) {
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::optional<TextState> ParseTextState(std::string kept, std::string& why, StateRead& read) {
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
    if (format == 1) {
        why = "a state of the first format, which knew too little of its files to go on from";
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
    TextState state;
    TextFolder* folder = nullptr;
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
        } else if (kind == "counts" && folder != nullptr) {
            TakeCounts(words, folder->counted, format);
        } else if (kind == "file" && folder != nullptr && format >= 2) {
            TextFile k;
            (void)TakeFile(words, format, k);  // whether the line is whole is asked below
            folder->files.push_back(std::move(k));
        } else if (kind == "finished" && folder != nullptr && format >= 3) {
            TextFinished& finished = folder->finished;
            (void)words.Unsigned();  // how many files, and the hash of their names
            (void)words.Unsigned();
            const std::uint64_t bytes = words.Unsigned();
            if (format >= 4 && words.More()) {  // the latest file that stands alone
                (void)words.Number();
                (void)words.Escaped(false);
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
                    TextFile k;
                    if (line.Next() != "file" || !TakeFile(line, format, k)) {
                        why = "damaged: its finished files";
                        return std::nullopt;
                    }
                    folder->files.push_back(std::move(k));
                }
                finished = TextFinished();
            }
            ParseFinished(*folder);
        } else if (kind == "open" && folder != nullptr && format >= 2) {
            while (words.More()) (void)words.Number();  // found again by the first run
        } else if ((kind == "held-until" || kind == "held") && format >= 2) {
            // Kept after a lost state: the new count reads the JSON Lines itself.
            (void)words.Unsigned();
        } else if (kind == "pending") {
            state.pending = TextPending{words.Unsigned(), words.Unsigned()};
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
