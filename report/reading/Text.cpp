#include "report/reading/Text.h"

#include <charconv>

#include <cstring>

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines nothing.
const char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string AnsiToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0xA0) {
            const char16_t mapped = kHighControls[c - 0x80];
            AppendUtf8(out, mapped != 0 ? mapped : 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

void AppendCsvField(std::string& out, std::string_view text) {
    // A spreadsheet takes a cell that begins with one of these as a formula: a leading
    // apostrophe makes it text again.
    const bool formulaLike = !text.empty() && std::strchr("=+-@\t\r", text.front()) != nullptr;
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out.push_back('"');
    if (formulaLike) out.push_back('\'');
    if (!quoted) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string CsvField(const std::string& text) {
    std::string out;
    AppendCsvField(out, text);
    return out;
}

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '\n':  // a tooltip's line break
                out += "&#10;";
                break;
            default:
                // Other control characters have no place in a page: the replacement mark.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                    out += "\xEF\xBF\xBD";
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 character at text[i], or 0 where none begins.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (whole && length > 1) {
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        const auto second = static_cast<unsigned char>(text[i + 1]);
        whole = !(lead == 0xC0 || lead == 0xC1 || (lead == 0xE0 && second < 0xA0) ||
                  (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
                  (lead == 0xF4 && second >= 0x90) || lead > 0xF4);
    }
    return whole ? length : 0;
}

// Appends the character at text[i] when it is well-formed UTF-8, else U+FFFD for its first byte;
// returns where the next one begins.
size_t AppendValidAt(std::string& out, std::string_view text, size_t i) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
        out += "\xEF\xBF\xBD";
        return i + 1;
    }
    out.append(text.substr(i, length));
    return i + length;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) i = AppendValidAt(out, text, i);
    return out;
}

namespace {

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Whether the text holds what an escape of FolderLabel looks like: a backslash, then "x" and
// two hex digits or "u" and four.
bool LooksEscaped(std::string_view text) {
    for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
        const size_t digits = i + 1 < text.size() && text[i + 1] == 'x'   ? 2
                              : i + 1 < text.size() && text[i + 1] == 'u' ? 4
                                                                          : 0;
        bool hex = digits > 0 && i + 1 + digits < text.size();
        for (size_t k = 0; hex && k < digits; ++k) hex = IsUpperHex(text[i + 2 + k]);
        if (hex) return true;
    }
    return false;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8Length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string FolderLabel(std::string_view folder) {
    if (IsValidUtf8(folder) && !LooksEscaped(folder)) return std::string(folder);
    // Escaped: so that no two folders share a label, every backslash of the name is doubled
    // here, and a plain label never holds what looks like an escape.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(folder.size() + 8);
    for (size_t i = 0; i < folder.size();) {
        const size_t length = Utf8Length(folder, i);
        if (length > 0) {
            if (folder[i] == '\\') out += '\\';
            out.append(folder.substr(i, length));
            i += length;
            continue;
        }
        const auto lead = static_cast<unsigned char>(folder[i]);
        const auto second = i + 1 < folder.size() ? static_cast<unsigned char>(folder[i + 1]) : 0;
        const auto third = i + 2 < folder.size() ? static_cast<unsigned char>(folder[i + 2]) : 0;
        if (lead == 0xED && second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80) {
            // A lone surrogate of a Windows name, as the walk wrote it: shown as the unit it was.
            const unsigned unit = 0xD000 | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 15]);
            i += 3;
            continue;
        }
        out += "\\x";
        out.push_back(kHex[lead >> 4]);
        out.push_back(kHex[lead & 15]);
        ++i;
    }
    return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        const auto plain = [&text](size_t at) {
            const auto c = static_cast<unsigned char>(text[at]);
            return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
        };
        size_t run = i;
        while (run < text.size() && plain(run)) ++run;
        if (run > i) {  // as it is, in one piece
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {  // as it is when it is UTF-8, else U+FFFD
            i = AppendValidAt(out, text, i);
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
}

void AppendNumber(std::string& out, long long value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, written.ptr);
}

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}
