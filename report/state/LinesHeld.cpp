#include "report/state/LinesHeld.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::uint64_t LineKey(const HashKey& key, const std::string& line) {
    const size_t end = line.find(",\"end_utc\":");
    return KeyedHash(key, end == std::string::npos ? std::string_view(line)
                                                   : std::string_view(line).substr(0, end));
}

bool ReadLineKeys(const std::string& path, const HashKey& key, std::vector<std::uint64_t>& keys,
                  std::string& why) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() ==
        std::filesystem::file_type::not_found) {
        return true;
    }
    // Read through the C library: a stream's read error (a folder, say) would throw.
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::string line;
    char piece[1 << 16];
    for (size_t got = 1; in != nullptr && got > 0;) {
        got = std::fread(piece, 1, sizeof(piece), in);
        for (size_t at = 0; at < got; ++at) {
            if (piece[at] != '\n') {
                line.push_back(piece[at]);
                continue;
            }
            keys.push_back(LineKey(key, line));
            line.clear();
        }
    }
    const bool read = in != nullptr && !std::ferror(in);
    if (in != nullptr) std::fclose(in);
    if (!read) why = path + ": cannot be read: " + std::strerror(errno);
    std::sort(keys.begin(), keys.end());
    return read;
}
