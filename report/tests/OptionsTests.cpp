// The report's command line: what it asks for, what it reads, and what it refuses.

#include <gtest/gtest.h>

#include "report/Options.h"

TEST(Options, HelpAndVersionAreAskedForAnywhereAndNeverTakenForAFolder) {
    const struct {
        std::vector<std::string> arguments;
        bool help, version;
        std::string wrong;  // the start of the reason they are refused; empty: accepted
        std::vector<std::string> sources;
    } cases[] = {
        {{"--help"}, true, false, "", {}},
        {{"-h"}, true, false, "", {}},
        {{"/?"}, true, false, "", {}},
        {{"logs", "-h"}, true, false, "", {"logs"}},
        {{"--version"}, false, true, "", {}},
        {{"--csv", "out.csv", "--version", "--bogus"}, false, true, "", {}},
        {{"--csv", "-h", "logs"}, false, false, "", {"logs"}},  // a value, as it stands
        {{"./-h"}, false, false, "", {"./-h"}},                 // a folder of that name
        {{"-H", "/??"}, false, false, "", {"-H", "/??"}},
        {{"--helpful"}, false, false, "unknown option --helpful", {}},
        {{"--jobs", "0", "--help"}, false, false, "--jobs 0: not a number", {}},
        {{}, false, false, "no log folder or file named", {}},
    };
    for (const auto& c : cases) {
        Options options;
        const std::string wrong = ParseOptions(c.arguments, options);
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(c.help, options.help) << shown;
        EXPECT_EQ(c.version, options.version) << shown;
        EXPECT_EQ(0u, wrong.find(c.wrong)) << shown << ": " << wrong;
        EXPECT_EQ(c.wrong.empty(), wrong.empty()) << shown << ": " << wrong;
        EXPECT_EQ(c.sources, options.sources) << shown;
    }
}
