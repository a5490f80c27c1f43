// A file the report writes (or reads back from where it writes), opened so that a symbolic
// link, a junction or another reparse point at its path is refused, never followed: the report
// may run as the system in a folder where others can make entries, and a link planted there
// would have it write, append to or replace a file of their choosing.
#pragma once

#include <cstdio>
#include <string>

enum class NoLinkMode {
    kNew,      // made new; refused when anything is there (temporaries)
    kAppend,   // appended to; made when missing
    kReplace,  // written in place from its start; made when missing, cut only after the check
    kRead,     // read from its start; never made
};

// What the opened entry was found to be.
enum class EntryKind {
    kFile,    // a plain file
    kShared,  // a plain file with other names too (a hard link): writing it writes them
    kLink,    // a link, junction or other reparse point at the path itself
    kDevice,  // a character device or a pipe (standard output, say)
    kFolder,
    kOther,
};

// Why an entry found at a path must be given up, in plain words; empty when it may be used.
// throughLink: it was reached by following a link at the path, which is kept only to reach a
// device or a pipe, and only where nothing would be made or cut.
std::string WhyRefused(EntryKind found, bool throughLink, NoLinkMode mode);

// Opens path in mode for stdio ("wb", "ab" or "rb"). Nothing, with why ("<path>: ..."), when it
// cannot be, or a link stands at it.
std::FILE* OpenNoLink(const std::string& path, NoLinkMode mode, std::string& why);

// Whether a link, junction or other reparse point stands at path itself.
bool IsLinkAt(const std::string& path);
