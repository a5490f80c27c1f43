#include "report/state/KeyedHash.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::uint64_t Rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    }
    void Take(std::uint64_t word) {
        v3 ^= word;
        Round();
        Round();
        v0 ^= word;
    }
};

std::uint64_t LittleEndian(const unsigned char* bytes, size_t count) {
    std::uint64_t word = 0;
    for (size_t i = 0; i < count; ++i) word |= std::uint64_t(bytes[i]) << (8 * i);
    return word;
}

// A whole word at once: every system the report is built for is little-endian.
std::uint64_t Word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

}  // namespace

std::uint64_t KeyedHash(const HashKey& key, std::string_view bytes) {
    const std::uint64_t k0 = key.words[0], k1 = key.words[1];
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t whole = bytes.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) s.Take(Word(data + i));
    s.Take((std::uint64_t(bytes.size()) << 56) | LittleEndian(data + whole, bytes.size() - whole));
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool NewHashKey(HashKey& key) {
    unsigned char bytes[16];
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return false;
    }
#else
    const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random < 0) return false;
    const bool read = ::read(random, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
    close(random);
    if (!read) return false;
#endif
    key.words[0] = LittleEndian(bytes, 8);
    key.words[1] = LittleEndian(bytes + 8, 8);
    return true;
}
