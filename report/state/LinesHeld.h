// The JSON Lines a file already holds: after a new count, a session whose line is there is not
// appended again, so a lost state still gives a shipper each session once.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// A session's line is told by its folder and its start, the fields before its end: one that
// read as cut short before may read as ended now, and is still the same session.
std::uint64_t LineKey(const std::string& line);

// Adds the key of every line of the file at path (none when there is no file). False, with
// why, when it cannot be read.
bool ReadLineKeys(const std::string& path, std::multiset<std::uint64_t>& keys, std::string& why);
