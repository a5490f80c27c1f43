// A file the report writes: replaced whole or left as it was, and the temporaries beside it
// that killed runs left removed by the next, never those of a run still going.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "report/outputs/OutputFile.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("vsh-output-file-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    void Make(const std::string& name, const std::string& text = "old") const {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path folder;
};

}  // namespace

TEST(TemporaryName, IsToldByItsBaseProcessAndNumberAndNothingElse) {
    const struct {
        const char* name;
        long long process;  // -1: not a temporary of vistalyne.prom
    } cases[] = {
        {"vistalyne.prom.tmp-32-0", 32},
        {"vistalyne.prom.tmp-4194303-17", 4194303},
        {"vistalyne.prom.tmp-32-0-journal", 32},
        {"vistalyne.prom", -1},
        {"vistalyne.prom.tmp-32", -1},
        {"vistalyne.prom.tmp--0", -1},
        {"vistalyne.prom.tmp-32-", -1},
        {"vistalyne.prom.tmp-3a-0", -1},
        {"vistalyne.prom.tmp-32-0-1", -1},
        {"vistalyne.prom.tmp-32-0-wal", -1},
        {"vistalyne.prom.tmp-32-0-journal-journal", -1},
        {"vistalyne.prom.tmp-12345678901-0", -1},
        {"vistalyne.prom.state.tmp-32-0", -1},  // the state's, beside the metrics
        {"other.prom.tmp-32-0", -1},
        {"xvistalyne.prom.tmp-32-0", -1},
    };
    for (const auto& c : cases) {
        long long process = -1;
        const bool is = IsTemporaryOf("vistalyne.prom", c.name, process);
        EXPECT_EQ(c.process >= 0, is) << c.name;
        if (is) {
            EXPECT_EQ(c.process, process) << c.name;
        }
    }
    // Whatever TemporaryBeside names is told as this process's, and cannot be guessed from the
    // names before it: counted from zero, 64 names would all be below 64.
    std::set<long long> numbers;
    for (int i = 0; i < 64; ++i) {
        long long process = 0;
        const std::string made = TemporaryBeside("/some/folder/sessions.csv");
        ASSERT_TRUE(IsTemporaryOf("sessions.csv", made.substr(made.rfind('/') + 1), process))
            << made;
        EXPECT_EQ(getpid(), process);
        numbers.insert(std::stoll(made.substr(made.rfind('-') + 1)));
    }
    EXPECT_EQ(numbers.size(), 64u);
    EXPECT_GT(
        std::count_if(numbers.begin(), numbers.end(), [](long long n) { return n >= 1000000; }),
        32);
}

TEST_F(OutputFileTest, OnlyTheTemporariesOfRunsNoLongerAliveAreRemoved) {
    const std::string nobody = std::to_string(INT_MAX - 1);  // above any process id there is
    Make("m.prom");
    OutputFile live;  // this run's own, open
    ASSERT_TRUE(live.Open(Path("m.prom"), true));
    Make("m.prom.tmp-" + nobody + "-0");                         // a killed run's
    Make("m.prom.tmp-" + nobody + "-3-journal");                 // and its database's
    Make("m.prom.tmp-1-0");                                      // of a process that is alive
    Make("m.prom.tmp-" + std::to_string(getpid()) + "-999999");  // one of this id, before
    Make("m.prom.tmp-" + nobody + "-7");  // a killed run's id, held: a run elsewhere
    Make("m.prom.tmp-" + nobody);         // not a name the report gives
    Make("n.prom.tmp-" + nobody + "-0");  // beside another file
    const int held = open(Path("m.prom.tmp-" + nobody + "-7").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));

    EXPECT_EQ(3, RemoveLeftTemporaries(Path("m.prom")));
    close(held);
    std::set<std::string> left = Names();
    EXPECT_EQ(1u, left.erase("m.prom.tmp-1-0"));
    EXPECT_EQ(1u, left.erase("m.prom.tmp-" + nobody + "-7"));
    EXPECT_EQ(1u, left.erase("m.prom.tmp-" + nobody));
    EXPECT_EQ(1u, left.erase("n.prom.tmp-" + nobody + "-0"));
    EXPECT_EQ(1u, left.erase("m.prom"));
    ASSERT_EQ(1u, left.size());  // the live one, this run's
    EXPECT_EQ(0u, left.begin()->find("m.prom.tmp-" + std::to_string(getpid()) + "-"));
    live.Write("new");
    EXPECT_TRUE(live.Finish());
    EXPECT_EQ("new", Read("m.prom"));
    EXPECT_EQ(0u, Names().count(*left.begin()));
}

// A replacing file leaves the old one as it was until it is finished; an abandoned one leaves
// nothing beside it, closed or not; a killed run's leftover goes when the file is opened again.
TEST_F(OutputFileTest, ReplacesWholeOnlyWhenFinishedAndLeavesNoTemporary) {
    Make("a.csv");
    Make("a.csv.tmp-" + std::to_string(INT_MAX - 1) + "-0", "half");
    for (const bool closeFirst : {false, true}) {
        OutputFile file;
        ASSERT_TRUE(file.Open(Path("a.csv"), true));
        EXPECT_TRUE(file.Replaces());
        file.Write("new");
        if (closeFirst) {
            EXPECT_TRUE(file.Close());
        }
        file.Abandon();
        EXPECT_EQ("old", Read("a.csv"));
        EXPECT_EQ((std::set<std::string>{"a.csv"}), Names());
    }
    {
        OutputFile file;
        ASSERT_TRUE(file.Open(Path("a.csv"), true));
        file.Write("new");
        EXPECT_TRUE(file.Close());
        EXPECT_EQ("old", Read("a.csv"));
        EXPECT_TRUE(file.Finish());
    }
    EXPECT_EQ("new", Read("a.csv"));
    EXPECT_EQ((std::set<std::string>{"a.csv"}), Names());
    // A device is written to as it is: nothing is made beside it.
    OutputFile device;
    ASSERT_TRUE(device.Open("/dev/null", true));
    EXPECT_FALSE(device.Replaces());
    device.Write("gone");
    EXPECT_TRUE(device.Finish());
}
