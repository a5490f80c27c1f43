// The kept count on its own: its text read back as written (anybody's bytes in names and pages),
// the finished files left as text but for those a new file can join, states of the first and
// third formats read,
// and what a run does with a state file that is missing, damaged, newer or unreadable; a file
// that cannot be renamed over its path is a failure, never a success.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include <unistd.h>

#include "report/state/CountState.h"
#include "report/outputs/OutputFile.h"
#include "report/state/Commit.h"
#include "report/state/StateFile.h"

namespace fs = std::filesystem;

namespace {

std::string Sealed(std::string text) {
    const std::uint64_t hash = TextHash(text);
    char seal[17];
    for (int i = 0; i < 16; ++i) seal[i] = "0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    seal[16] = '\0';
    return text + "end " + seal + "\n";
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vsh-state-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// A file as a folder's count knows it, counted and read to its end unless open.
KnownFile Known(const std::string& name, std::int64_t first, MessageKind opening, bool closed,
                bool open = false) {
    KnownFile k;
    k.name = name;
    k.print = TextHash(name);
    k.size = 100;
    k.offset = open ? 90 : 100;
    k.counted = !open;
    k.first = !open && opening == MessageKind::kBannerNew;
    k.whole.state.empty = false;
    k.whole.state.first = UtcTime::FromSeconds(first);
    k.whole.state.last = UtcTime::FromSeconds(first + 5);
    k.whole.state.firstKind = opening;
    k.whole.state.lastKind = closed ? MessageKind::kClosing : MessageKind::kOther;
    k.whole.state.page = name == "-" ? "-" : "Home page";
    return k;
}

std::set<std::tuple<std::string, bool, bool, std::string>> FilesOf(FolderCount folder) {
    ParseFinished(folder);
    std::set<std::tuple<std::string, bool, bool, std::string>> files;
    for (const KnownFile& k : folder.files)
        files.emplace(k.name, k.counted, k.first, k.whole.state.page);
    return files;
}

FolderCount ReadBack(const CountState& state, const std::string& label) {
    std::string why;
    StateRead read = StateRead::kDamaged;
    const auto back = ParseCountState(CountStateText(state), why, read);
    EXPECT_TRUE(back) << why;
    return back ? back->folders.at(label) : FolderCount();
}

}  // namespace

TEST(CountStateText, FinishedFilesStayTextButThoseANewFileCanJoinTheGoneAndTheLatestAlone) {
    CountState state;
    FolderCount& f = state.folders["kiosk\n 1"];
    f.counted.folder = "kiosk\n 1";
    f.files = {Known("a b\\c.log", 100, MessageKind::kBannerNew, true),
               Known("b.log", 200, MessageKind::kBannerNew, true),  // the latest alone
               Known("c.log", 300, MessageKind::kMissingNotice, true),
               Known("d\n.log", 50, MessageKind::kBannerNew, true),
               Known("-", 400, MessageKind::kBannerNew, false, true)};
    const auto all = FilesOf(f);
    FolderCount kept = ReadBack(state, "kiosk\n 1");
    EXPECT_EQ("kiosk\n 1", kept.counted.folder);
    ASSERT_EQ(1u, kept.files.size());  // the open one; the finished four are text
    EXPECT_EQ(4u, kept.finished.count);
    ASSERT_TRUE(kept.finished.latest);
    EXPECT_EQ(200, kept.finished.latest->first);
    EXPECT_EQ("b.log", kept.finished.latest->name);
    EXPECT_EQ(all, FilesOf(kept));

    const auto hashes = [](std::vector<std::string> names) {
        std::vector<std::uint64_t> sorted;
        for (const std::string& name : names) sorted.push_back(NameHash(name));
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    std::vector<std::uint64_t> unread;
    FolderCount split = kept;
    EXPECT_FALSE(SplitFinished(split, hashes({"a b\\c.log", "c.log", "d\n.log", "-"}), unread));
    EXPECT_EQ(1u, split.files.size());  // the latest alone removed: all are to be read
    EXPECT_TRUE(SplitFinished(split, hashes({"a b\\c.log", "b.log", "c.log", "-"}), unread));
    std::set<std::string> parsed;
    for (const KnownFile& k : split.files) parsed.insert(k.name);
    // The one a new file can join, the one gone, the latest alone; the other stays text.
    EXPECT_EQ((std::set<std::string>{"-", "b.log", "c.log", "d\n.log"}), parsed);
    EXPECT_EQ(hashes({"a b\\c.log"}), unread);
    EXPECT_EQ(1u, split.finished.count);
    for (KnownFile& k : split.files) {
        if (k.name == "d\n.log") k.goneSince = 1796000000;  // not listed: gone
    }
    state.folders["kiosk\n 1"] = split;
    FolderCount again = ReadBack(state, "kiosk\n 1");
    EXPECT_EQ(all, FilesOf(again));
    ASSERT_TRUE(again.finished.latest);
    EXPECT_EQ("b.log", again.finished.latest->name);

    // The latest alone gone too: the latest of those kept as text is found in their lines.
    for (KnownFile& k : split.files) {
        if (k.name == "b.log") k.goneSince = 1796000000;
    }
    state.folders["kiosk\n 1"] = split;
    again = ReadBack(state, "kiosk\n 1");
    EXPECT_EQ(all, FilesOf(again));
    ASSERT_TRUE(again.finished.latest);
    EXPECT_EQ("a b\\c.log", again.finished.latest->name);
}

TEST(CountStateText, AThirdFormatStateIsReadAndWrittenAnewInTheFourth) {
    std::string why;
    StateRead read = StateRead::kDamaged;
    const auto third = ParseCountState(Read(VSH_REPORT_CORPUS "/../state-format-3.txt"), why, read);
    ASSERT_TRUE(third) << why;
    const FolderCount& kiosk = third->folders.at("kiosk a");
    EXPECT_EQ(3, kiosk.counted.sessions);
    ASSERT_EQ(13u, kiosk.files.size());  // its finished files read at once
    EXPECT_EQ(3, std::count_if(kiosk.files.begin(), kiosk.files.end(),
                               [](const KnownFile& k) { return k.first && k.Finished(); }));
    CountState fourth = *third;
    EXPECT_EQ(FilesOf(kiosk), FilesOf(ReadBack(fourth, "kiosk a")));
    EXPECT_EQ(3, ReadBack(fourth, "kiosk a").counted.sessions);
}

TEST(CountStateText, IsReadBackAsWrittenAndAFirstFormatStateStillCounts) {
    CountState state;
    FolderCount& f = state.folders["C:\\kiosk\\logs"];
    f.counted.folder = "C:\\kiosk\\logs";
    f.counted.countSince = 1796000000;
    f.counted.sessions = 3;
    KnownFile file;
    file.name = "VistalyneSessionHandler.exe 01-12-2026 10-00-00-0123.log";
    file.print = 42;
    file.size = file.offset = 900;
    file.counted = true;
    file.goneSince = 1796100000;
    file.whole.state.empty = false;
    file.whole.state.page = "Home";
    f.files.push_back(file);
    KnownFile finished = file;  // present and read to its end: kept as a block, read on demand
    finished.name = "VistalyneSessionHandler.exe 01-12-2026 11-00-00-0456.log";
    finished.goneSince = 0;
    f.files.push_back(finished);
    state.linesHeld = {7, 7, 9};
    state.linesHeldUntil = 1798000000;
    state.pending = PendingLines{10, 20};
    std::string why;
    StateRead read = StateRead::kDamaged;
    const auto back = ParseCountState(CountStateText(state), why, read);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(CountStateText(state), CountStateText(*back));
    FolderCount kept = back->folders.at("C:\\kiosk\\logs");
    ASSERT_EQ(1u, kept.files.size());  // the finished one is not parsed yet
    EXPECT_EQ(1u, kept.finished.count);
    EXPECT_EQ(NameHash(finished.name), kept.finished.names);
    ParseFinished(kept);
    ASSERT_EQ(2u, kept.files.size());
    EXPECT_EQ(finished.name, kept.files.back().name);
    EXPECT_TRUE(kept.files.back().Finished());

    // The first format: every session before "from" was counted, and those after it in seen.
    const auto first = ParseCountState(
        Sealed("vistalyne-log-report-state 1\nfolder 6b 1796000000 1796050000 0 - 0 0\n"
               "counts 5 5 0 0 0 0 0 0 0 0 1796000100 1796040000 0 0 0 0 0 0 0 0 0 0 0 5 0 0\n"
               "seen 1796060000 61\n"),
        why, read);
    ASSERT_TRUE(first) << why;
    const FolderCount& earlier = first->folders.at("k");
    EXPECT_EQ(5, earlier.counted.sessions);
    ASSERT_TRUE(earlier.earlier);
    EXPECT_EQ(1796050000, earlier.earlier->from);
    EXPECT_EQ(1u, earlier.earlier->seen.count({1796060000, "a"}));

    EXPECT_FALSE(ParseCountState(Sealed("vistalyne-log-report-state 9\n"), why, read));
    EXPECT_EQ(StateRead::kNewer, read);
    EXPECT_FALSE(ParseCountState("[settings]\n", why, read));
    EXPECT_EQ(StateRead::kDamaged, read);
}

TEST_F(StateFileTest, OnlyAStateThatReadsButDoesNotParseStartsANewCount) {
    const fs::path path = folder / "count.state";
    const std::string newer = Sealed("vistalyne-log-report-state 9\n");
    struct Case {
        const char* what;
        std::function<void()> make;
        bool found, newCount, failed, setAside;
    } cases[] = {
        {"none yet", [] {}, false, true, false, false},
        {"whole", [&] { Write(path, CountStateText(CountState())); }, true, false, false, false},
        {"damaged", [&] { Write(path, "vistalyne-log-report-state 2\nfolder zz\n"); }, false, true,
         false, true},
        {"of a newer report", [&] { Write(path, newer); }, false, false, true, false},
        {"not a file that reads", [&] { fs::create_directory(path); }, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove_all(path.string() + ".damaged");
        c.make();
        const LoadedState loaded = LoadState(path.string());
        EXPECT_EQ(c.found, loaded.found);
        EXPECT_EQ(c.failed, !loaded.error.empty()) << loaded.error;
        EXPECT_EQ(c.setAside, fs::exists(path.string() + ".damaged")) << loaded.note;
        EXPECT_EQ(c.newCount, !loaded.found && loaded.error.empty());
    }
    fs::remove_all(path);
    Write(path, newer);
    EXPECT_FALSE(LoadState(path.string()).error.empty());
    EXPECT_EQ(newer, Read(path));  // left as it is for the newer report
}

TEST_F(StateFileTest, AReplacementThatCannotBeRenamedFailsAndLeavesNoTemporary) {
    const fs::path blocked = folder / "vistalyne.prom";
    fs::create_directories(blocked / "inside");  // a folder that is not empty: no rename over it
    OutputFile prom;
    ASSERT_TRUE(prom.Open(blocked.string(), true));
    prom.Write("vistalyne_sessions_total 1\n");
    EXPECT_FALSE(prom.Finish());
    EXPECT_NE(std::string::npos, prom.Problem().find("could not replace it")) << prom.Problem();
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(folder), fs::directory_iterator()) +
                     std::distance(fs::directory_iterator(blocked), fs::directory_iterator()));

    // Two runs beside one another write to temporaries of their own.
    EXPECT_NE(TemporaryBeside(blocked.string()), TemporaryBeside(blocked.string()));
    std::string why;
    const fs::path state = folder / "count.state";
    EXPECT_TRUE(SaveState(state.string(), CountState(), why)) << why;
    EXPECT_EQ(CountStateText(CountState()), Read(state));
}

TEST_F(StateFileTest, TheCommitLeavesTheOldStateOrLinesTheNextRunFinishesWhicheverStepFails) {
    const std::string state = (folder / "count.state").string();
    const std::string jsonl = (folder / "sessions.jsonl").string();
    CountState old;
    old.folders["before"].counted.folder = "before";
    CountState after;
    after.folders["after"].counted.folder = "after";
    const char* const steps[] = {"finishLines", "linesSize",       "fileSize", "saveState",
                                 "appendLines", "saveState again", "none"};
    for (const char* failing : steps) {
        SCOPED_TRACE(failing);
        std::string why;
        ASSERT_TRUE(SaveState(state, old, why)) << why;
        Write(jsonl, "old\n");
        OutputFile pending;
        ASSERT_TRUE(pending.Open(PendingPath(jsonl)));
        pending.Write("one\ntwo\n");
        CommitSteps real = FileCommitSteps(state, jsonl, pending);
        const std::string fails = failing;
        int saves = 0;
        CommitSteps failingOne = real;
        if (fails == "finishLines") failingOne.finishLines = [](std::string&) { return false; };
        if (fails == "linesSize") failingOne.linesSize = [] { return std::nullopt; };
        if (fails == "fileSize") failingOne.fileSize = [] { return std::nullopt; };
        if (fails == "appendLines") {
            failingOne.appendLines = [](const PendingLines&, std::string&) { return false; };
        }
        failingOne.saveState = [&](const CountState& next, std::string& whyNot) {
            ++saves;
            if ((fails == "saveState" && saves == 1) ||
                (fails == "saveState again" && saves == 2)) {
                return false;
            }
            return real.saveState(next, whyNot);
        };
        CountState next = after;
        const Committed done = CommitCount(next, true, true, failingOne);
        EXPECT_EQ(fails == "none", done.written);
        if (!done.linesNamed) std::filesystem::remove(PendingPath(jsonl));

        // The next run: it finishes lines its state names, and none that no state names.
        LoadedState found = LoadState(state);
        ASSERT_TRUE(found.found);
        if (found.state.pending) {
            ASSERT_TRUE(AppendPending(jsonl, *found.state.pending, why)) << why;
        }
        const bool newState = found.state.folders.count("after") == 1;
        EXPECT_EQ(newState ? "old\none\ntwo\n" : "old\n", Read(jsonl));
        EXPECT_NE(newState, found.state.folders.count("before") == 1);
    }
}
