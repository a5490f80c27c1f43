// The opener of the files the report writes: what it finds at a path in each mode, what it
// refuses (a link is followed only to a device, where nothing is made or cut), and that a
// refusal leaves every file as it was.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/outputs/NoLinkFile.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Make(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(NoLinkFile, EachModeRefusesALinkAndTouchesNothingItRefuses) {
    const fs::path folder = fs::temp_directory_path() / ("vsh-no-link-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a folder");
    const fs::path target = folder / "target";
    const std::string kept = "somebody else's\n";
    enum At {
        kNothing,
        kFile,
        kLinkToFile,
        kLinkToFolder,
        kLinkToNothing,
        kLinkToDevice,
        kFolder,
        kHardLink,  // another name of the target
    };
    const auto plant = [&](At at, const fs::path& path) {
        switch (at) {
            case kNothing:
                break;
            case kFile:
                Make(path, "old\n");
                break;
            case kLinkToFile:
                fs::create_symlink(target, path);
                break;
            case kLinkToFolder:
                fs::create_directory_symlink(folder / "a folder", path);
                break;
            case kLinkToNothing:
                fs::create_symlink(folder / "none", path);
                break;
            case kLinkToDevice:
                fs::create_symlink("/dev/null", path);
                break;
            case kFolder:
                fs::create_directory(path);
                break;
            case kHardLink:
                fs::create_hard_link(target, path);
                break;
        }
    };
    const std::string link = "is a link: not written through";
    const std::string readLink = "is a link: not read through";
    const std::string shared = "has other names (a hard link)";
    struct Case {
        At at;
        NoLinkMode mode;
        std::string refused;  // a part of the reason; empty where it opens
        std::string after;    // what a plain file at the path holds after "new" is written
    };
    const Case cases[] = {
        {kNothing, NoLinkMode::kNew, "", "new"},
        {kFile, NoLinkMode::kNew, "is there already", "old\n"},
        {kLinkToFile, NoLinkMode::kNew, link, ""},
        {kLinkToNothing, NoLinkMode::kNew, link, ""},
        {kLinkToDevice, NoLinkMode::kNew, link, ""},
        {kNothing, NoLinkMode::kAppend, "", "new"},
        {kFile, NoLinkMode::kAppend, "", "old\nnew"},
        {kLinkToFile, NoLinkMode::kAppend, link, ""},
        {kLinkToFolder, NoLinkMode::kAppend, link, ""},
        {kLinkToNothing, NoLinkMode::kAppend, link, ""},
        {kLinkToDevice, NoLinkMode::kAppend, "", ""},  // standard output is such a link
        {kNothing, NoLinkMode::kReplace, "", "new"},
        {kFile, NoLinkMode::kReplace, "", "new"},
        {kLinkToFile, NoLinkMode::kReplace, link, ""},
        {kLinkToFolder, NoLinkMode::kReplace, link, ""},
        {kLinkToNothing, NoLinkMode::kReplace, link, ""},
        {kLinkToDevice, NoLinkMode::kReplace, "", ""},
        {kFolder, NoLinkMode::kReplace, "", ""},  // the system's own reason
        {kFile, NoLinkMode::kRead, "", "old\n"},
        {kLinkToFile, NoLinkMode::kRead, readLink, ""},
        {kLinkToDevice, NoLinkMode::kRead, readLink, ""},
        {kHardLink, NoLinkMode::kNew, "is there already", ""},
        {kHardLink, NoLinkMode::kAppend, shared, ""},
        {kHardLink, NoLinkMode::kReplace, shared, ""},
        {kHardLink, NoLinkMode::kRead, shared, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        Make(target, kept);
        const fs::path path = folder / ("case-" + std::to_string(n++));
        plant(c.at, path);
        const std::string label = path.filename().string();
        std::string why;
        std::FILE* file = OpenNoLink(path.string(), c.mode, why);
        const bool opens = c.refused.empty() && c.at != kFolder;
        EXPECT_EQ(file != nullptr, opens) << label << ": " << why;
        if (file != nullptr) {
            if (c.mode != NoLinkMode::kRead) std::fputs("new", file);
            std::fclose(file);
        } else {
            EXPECT_EQ(why.rfind(path.string() + ": ", 0), 0u) << label << ": " << why;
            EXPECT_NE(why.find(c.refused), std::string::npos) << label << ": " << why;
        }
        if (!c.after.empty()) {
            EXPECT_EQ(Read(path), c.after) << label;
        }
        EXPECT_EQ(Read(target), kept) << label;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)),
                  c.at >= kLinkToFile && c.at <= kLinkToDevice)
            << label;
    }
    EXPECT_TRUE(fs::is_empty(folder / "a folder"));
    EXPECT_FALSE(fs::exists(folder / "none"));  // nothing made where a dangling link points
    fs::remove_all(folder);
}

}  // namespace
