// The JSON Lines a file already holds: after a new count, a session whose line is there is not
// appended again, so a lost state still gives a shipper each session once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/state/KeyedHash.h"

// A session's line is told by its folder and its start, the fields before its end: one that
// read as cut short before may read as ended now, and is still the same session.
std::uint64_t LineKey(const HashKey& key, const std::string& line);

// The keys of every line of the file at path, sorted (none when there is no file). False, with
// why, when it cannot be read.
bool ReadLineKeys(const std::string& path, const HashKey& key, std::vector<std::uint64_t>& keys,
                  std::string& why);
