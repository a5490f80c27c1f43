// Hashes with a secret key that the kept count holds: names and contents are anybody's bytes,
// and without the key nobody can make two of them hash alike on purpose (SipHash-2-4).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct HashKey {
    std::array<std::uint64_t, 2> words{};
};

std::uint64_t KeyedHash(const HashKey& key, std::string_view bytes);

// A new key from the system's source of randomness; false when there is none to be had.
bool NewHashKey(HashKey& key);
