#include "installer/ActionArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ActionArguments, AreTheCommandLineAfterTheProgramAsWritten) {
    const struct {
        const wchar_t* commandLine;
        const wchar_t* arguments;
    } cases[] = {
        // As Windows Installer starts an installed file: its path quoted, for the blanks in it.
        {L"\"C:\\Program Files (x86)\\V S H\\VistalyneReportTask.exe\" write|C:\\A B\\|D:\\",
         L"write|C:\\A B\\|D:\\"},
        {L"C:\\VSH\\VistalyneReportTask.exe  remove|x||", L"remove|x||"},
        {L"VistalyneReportTask.exe\tremove-data|C:\\ProgramData\\Vistalyne\\",
         L"remove-data|C:\\ProgramData\\Vistalyne\\"},
        {L"\"C:\\VSH\\VistalyneReportTask.exe\"", L""},
        {L"VistalyneReportTask.exe", L""},
        {L"\"C:\\never closed", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentsText(c.commandLine), c.arguments);
}

TEST(ActionArguments, SplitAtEachBarKeepingEmptyFields) {
    EXPECT_EQ(ActionFields(L"write|C:\\a b\\x.xml|D:\\"),
              (std::vector<std::wstring>{L"write", L"C:\\a b\\x.xml", L"D:\\"}));
    EXPECT_EQ(ActionFields(L"remove|a||"), (std::vector<std::wstring>{L"remove", L"a", L"", L""}));
    EXPECT_EQ(ActionFields(L""), (std::vector<std::wstring>{L""}));
}
