#include <gtest/gtest.h>

#include <string>

#include "report/reading/KioskLogFolder.h"

namespace {

const std::wstring kReport =
    L"C:\\Program Files (x86)\\Vistalyne Session Handler\\VistalyneLogReport.exe";
const std::wstring kBesideReport = L"C:\\Program Files (x86)\\Vistalyne Session Handler\\logs";

}  // namespace

TEST(KioskLogFolder, IsTheHandlersFolderForEveryFormOfTheRegistryValue) {
    using namespace std::string_literals;
    const struct {
        std::wstring mainExe, folder;
    } cases[] = {
        {L"C:\\Program Files (x86)\\Korvane\\Korvane.exe",
         L"C:\\Program Files (x86)\\Korvane\\logs"},
        {L"D:\\Kiosk\\", L"D:\\Kiosk\\logs"},  // a folder already
        {L"\\\\kiosk-07\\apps\\Korvane.exe", L"\\\\kiosk-07\\apps\\logs"},
        {L"C:\\K\\Korvane.exe\0D:\\other\\x.exe"s, L"C:\\K\\logs"},  // up to the first zero
        {L"C:\\K\\Korvane.exe\0\0\0"s, L"C:\\K\\logs"},              // a value padded with zeros
        {L"", kBesideReport},                                        // no value
        {L"\0C:\\K\\Korvane.exe"s, kBesideReport},                   // a zero before anything else
        {L"Korvane.exe", kBesideReport},                             // no backslash: no folder
        {L"C:/Korvane/Korvane.exe", kBesideReport},                  // nor with slashes alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KioskLogFolderFrom(c.mainExe, kReport), c.folder)
            << std::string(c.mainExe.begin(), c.mainExe.end());
    }
}
