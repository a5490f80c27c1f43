// Points the program's log at a temporary folder for one test and reads back what it wrote.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts of the statement lines (code 999) written so far, in order, and every line.
    std::vector<std::string> StatementTexts() const;
    std::vector<std::string> Lines() const;

private:
    TempFolder folder;
    std::wstring path;  // the log's file, still there once the program closed its log
};
