// Conversions between the program's wide text and the byte texts of files and messages.
#pragma once

#include <string>

// ANSI code page; characters without an exact equivalent become the default character.
std::string WideToNarrow(const std::wstring& text);
std::wstring NarrowToWide(const std::string& text);

// For log lines only: every byte that is not part of a valid UTF-8 sequence becomes U+FFFD,
// so nothing a sender puts in a message is dropped silently.
std::wstring Utf8ToWideForLog(const std::string& bytes);

// For log lines of a text sent: valid UTF-8 is decoded, and every other byte shown as the
// Latin-1 character of that byte. A page name goes out as the low 8 bits of each character (an
// e acute, U+00E9, as the byte 0xE9), so its line shows it as the command line's line does.
std::wstring Utf8OrLatin1ToWideForLog(const std::string& bytes);
