#include "installer/TaskDefinition.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

TEST(TaskDefinition, TheShippedTemplateTakesEachFolderEscapedAndWithoutItsClosingBackslash) {
    const std::wstring filled = FillTaskDefinition(
        TaskDefinitionTemplate(), {L"C:\\Program Files (x86)\\Vistalyne Session Handler\\",
                                   L"D:\\R&D <metrics>", L"C:\\ProgramData\\Vistalyne\\"});
    EXPECT_NE(filled.find(L"<Command>\"C:\\Program Files (x86)\\Vistalyne Session "
                          L"Handler\\VistalyneLogReport.exe\"</Command>"),
              std::wstring::npos);
    EXPECT_NE(filled.find(L"--prom \"D:\\R&amp;D &lt;metrics&gt;\\vistalyne.prom\""),
              std::wstring::npos);
    EXPECT_NE(filled.find(L"--jsonl \"C:\\ProgramData\\Vistalyne\\sessions.jsonl\""),
              std::wstring::npos);
    EXPECT_NE(filled.find(L"<WorkingDirectory>C:\\ProgramData\\Vistalyne</WorkingDirectory>"),
              std::wstring::npos);
    EXPECT_EQ(filled.find(L'{'), std::wstring::npos);  // no folder left unfilled
}

TEST(TaskDefinition, AHoleOrAnUnknownNameFillsNothing) {
    const TaskFolders folders{L"C:\\P\\", L"C:\\", L"D:\\Data\\\\"};
    const struct {
        const wchar_t* definition;
        const wchar_t* filled;
    } cases[] = {
        {L"{program folder}\\a.exe", L"C:\\P\\a.exe"},
        {L"{textfile folder}\\m.prom", L"C:\\m.prom"},  // a drive's root stays one
        {L"{data folder}\\s|{data folder}", L"D:\\Data\\s|D:\\Data"},
        {L"no folder at all", L"no folder at all"},
        {L"", L""},
        {L"{install folder}\\a.exe", L""},  // a name of no folder
        {L"{program folder\\a.exe", L""},   // never closed
        {L"{}", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillTaskDefinition(c.definition, folders), c.filled);
    for (const wchar_t* hole : {L"", L"\\", L"\\\\"}) {
        EXPECT_EQ(FillTaskDefinition(L"{data folder}\\s", {L"C:\\P", L"C:\\T", hole}), L"")
            << "data folder \"" << std::string(hole, hole + wcslen(hole)) << "\"";
    }
}

TEST(TaskDefinition, EscapesEveryCharacterXmlReserves) {
    EXPECT_EQ(XmlEscaped(L"a&b<c>d\"e'f"), L"a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(XmlEscaped(L"C:\\Caf\u00E9 \u20AC"), L"C:\\Caf\u00E9 \u20AC");
}

TEST(TaskDefinition, IsWrittenAsUtf16WithItsMarkAndWindowsLineEnds) {
    const std::string bytes = DefinitionFileBytes(L"<a>\n\u00E9\u20AC\r\n</a>\n");
    EXPECT_EQ(bytes,
              std::string("\xFF\xFE<\0a\0>\0\r\0\n\0\xE9\0\xAC\x20\r\0\n\0<\0/\0a\0>\0\r\0\n\0",
                          2 + 2 * 15));
    EXPECT_EQ(DefinitionFileBytes(L""), std::string("\xFF\xFE"));
}
