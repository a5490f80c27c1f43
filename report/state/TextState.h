// The kept count as text, as reports before this one wrote it: read once, to be carried into
// the database that replaces it. A state of the second, third or fourth format is read; one of
// the first format knew too little of its files to be carried over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/reading/LogDigest.h"
#include "report/sessions/Kiosk.h"

// A log file of a folder as a text state knew it.
struct TextFile {
    std::string name;
    std::uint64_t print = 0;    // a hash of its first line
    std::uint64_t size = 0;     // as read
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::uint64_t offset = 0;   // the bytes of its whole lines taken
    FileDigest whole;           // what those lines give
    bool counted = false;       // its session was counted, or taken as seen by a new count
    bool first = false;         // it was the first file of a run that was counted
    // The hash of the name of the first file of the settled run it went on (0: none).
    std::uint64_t wentOn = 0;
    std::int64_t goneSince = 0;  // seconds since 1970 when it was first missed; 0: present
};

// The files of a folder that changed no more, as the text holds them, unparsed.
struct TextFinished {
    std::shared_ptr<const std::string> source;
    std::vector<std::string_view> pieces;  // whole lines
};

struct TextFolder {
    Kiosk counted;
    std::vector<TextFile> files;
    TextFinished finished;
};

struct TextPending {
    std::uint64_t before = 0;
    std::uint64_t length = 0;
};

struct TextState {
    std::map<std::string, TextFolder> folders;  // by label
    std::optional<TextPending> pending;
};

enum class StateRead { kRead, kDamaged, kNewer };

// Whether the bytes begin as a text state does.
bool IsTextState(std::string_view head);

// The state the text holds; nothing, with the reason in why, when it is damaged, cut short,
// empty, of the first format or not a state of this report (kDamaged), or of a format newer
// than any text format (kNewer). Every folder's finished files are parsed into its files.
std::optional<TextState> ParseTextState(std::string text, std::string& why, StateRead& read);

// The hash of a file's name that the fourth format names a run's first file by.
std::uint64_t NameHash(std::string_view name);

// A 64-bit FNV-1a hash: the seal of the formats before the fourth.
std::uint64_t TextHash(std::string_view text, std::uint64_t hash = 14695981039346656037ull);
