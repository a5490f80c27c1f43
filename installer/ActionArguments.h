// What Windows Installer hands VistalyneReportTask.exe: one command line, taken as it is
// written, of a verb and paths separated by "|". No quoting: a folder's closing backslash would
// escape a closing quote, and "|" is in no Windows path.
#pragma once

#include <string>
#include <vector>

// The text of a command line after the program's own name (quoted or not) and the blanks after it.
std::wstring ArgumentsText(const std::wstring& commandLine);

// The fields of that text, between the bars, each as written (empty ones too).
std::vector<std::wstring> ActionFields(const std::wstring& text);
