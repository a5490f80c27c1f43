// A count kept as text by an earlier report, carried into the database once: the kiosks with
// their counters, their files, and a session for each run the text counted.
#pragma once

#include <cstdint>
#include <string>

#include "report/state/StateStore.h"
#include "report/state/TextState.h"

// Fills store (a new state, in no transaction) from state. now stands for when each file was
// found. False, with why, when the store cannot be written.
bool ImportTextState(const TextState& state, std::int64_t now, StateStore& store, std::string& why);
