// The kept count on its own: its database gives back what it was given (anybody's bytes in
// names and pages, numbers past 32 bits), takes a session once under its first file, keeps a
// removed file's session; a state file of any kind is opened, set aside or refused as it should
// be; text states of earlier reports are carried over; and the commit, with whichever step
// failing, leaves the old state or lines the next run finishes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include <unistd.h>

#include <sqlite3.h>

#include "report/outputs/OutputFile.h"
#include "report/state/Commit.h"
#include "report/state/StateFile.h"
#include "report/state/TextImport.h"
#include "report/state/TextState.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vsh-state-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Path(const char* name) const { return (folder / name).string(); }
    fs::path folder;
};

// A file whose every field differs from its neighbours', and from a default.
KnownFile OddFile(const std::string& name, std::int64_t session) {
    KnownFile k;
    k.name = name;
    k.head = 0xFEDCBA9876543210ull;
    k.print = 0x8000000000000001ull;
    k.printed = 65536;
    k.size = (1ull << 33) + 7;  // past 32 bits
    k.modified = 1797000000123456789;
    k.offset = (1ull << 33) + 5;
    RunState& s = k.whole.state;
    s.empty = false;
    s.first = UtcTime::FromSeconds(1796746709);
    s.last = UtcTime::FromSeconds(1796746795);
    s.firstKind = MessageKind::kMissingNotice;
    s.lastKind = MessageKind::kRotationNotice;
    s.page = std::string("Caf\xe9\0\n\\", 7);
    s.pageFound = true;
    s.ignoredMessages = (1ll << 31) + 3;
    s.cause = Outcome::kWindowsEnded;
    s.wentOwnWay = true;
    s.shutDown = true;
    k.whole.unreadable = (1ll << 32) + 9;
    k.session = session;
    k.counted = true;
    k.seenAt = 1797000001;
    k.opens = session != 0;
    return k;
}

// Every field a file's row keeps, to compare whole.
auto Fields(const KnownFile& k) {
    const RunState& s = k.whole.state;
    return std::make_tuple(k.name, k.head, k.print, k.printed, k.size, k.modified, k.offset,
                           s.empty, s.first.Seconds(), s.last.Seconds(), s.firstKind, s.lastKind,
                           s.page, s.pageFound, s.ignoredMessages, s.cause, s.wentOwnWay,
                           s.shutDown, k.whole.unreadable, k.session, k.counted, k.seenAt, k.opens);
}

}  // namespace

TEST(KeyedHash, GivesTheReferenceValueAndAnotherForAnotherKey) {
    HashKey key;
    key.words = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    std::string fifteen;
    for (char c = 0; c < 15; ++c) fifteen.push_back(c);
    EXPECT_EQ(0xa129ca6149be45e5ull, KeyedHash(key, fifteen));  // the algorithm's own vector
    HashKey other = key;
    other.words[1] ^= 1;
    EXPECT_NE(KeyedHash(key, fifteen), KeyedHash(other, fifteen));
    HashKey fresh, another;
    ASSERT_TRUE(NewHashKey(fresh));
    ASSERT_TRUE(NewHashKey(another));
    EXPECT_NE(fresh.words, another.words);
}

TEST_F(StateTest, WhatTheCountKeepsComesBackAsItWasGivenHoweverLargeOrOdd) {
    StateStore store;
    ASSERT_TRUE(store.Create(Path("count.state"))) << store.Problem();
    ASSERT_TRUE(store.Begin());
    const std::string folderBytes("kiosk-\xe9\0x", 9);
    KioskRecord kiosk;
    kiosk.counted.folder = "kiosk-\\xE9";
    kiosk.counted.countSince = 1796000000;
    kiosk.counted.sessions = (1ll << 40) + 1;  // counts never wrap, and are read back whole
    kiosk.counted.byOutcome[static_cast<size_t>(Outcome::kUnknown)] = (1ll << 33);
    kiosk.counted.read.unreadableLines = 3ll * (1ll << 31);
    kiosk.counted.durationsAtMost.back() = (1ll << 35);
    kiosk.counted.lastStart = UtcTime::FromSeconds(1796746795);
    kiosk.listedNames = 3;
    kiosk.listedSum = 0xFFFFFFFFFFFFFFF0ull;
    kiosk.wakeAt = 1797000300;
    kiosk.openStarts = {1796746700, 1796746795};
    kiosk.waiting = 1;
    ASSERT_TRUE(store.SaveKiosk(folderBytes, kiosk)) << store.Problem();
    ASSERT_NE(0, kiosk.id);

    Session session;
    session.start = UtcTime::FromSeconds(1796746709);
    SessionTaken first, again, other;
    const std::string firstFile("first\x01\xff.log", 11);
    ASSERT_TRUE(store.TakeSession(kiosk.id, firstFile, session, true, 1797000000, "held", first));
    ASSERT_TRUE(store.TakeSession(kiosk.id, firstFile, session, true, 1797000000, "none", again));
    ASSERT_TRUE(store.TakeSession(kiosk.id, "other.log", session, true, 1797000000, "none", other));
    EXPECT_TRUE(first.isNew);
    EXPECT_FALSE(again.isNew);  // the same session, under its first file: never a second
    EXPECT_EQ(first.id, again.id);
    EXPECT_NE(first.id, other.id);

    FolderChanges changes;
    changes.files = {OddFile(std::string("a\0\n b.log", 9), first.id), OddFile("c.log", 0),
                     OddFile("d.log", other.id)};
    changes.files[1].whole.state = RunState();  // no line of a session in it
    changes.files[1].counted = false;
    changes.files[2].whole.state.firstKind = MessageKind::kBannerNew;  // a closed session alone
    changes.files[2].whole.state.lastKind = MessageKind::kClosing;
    KnownFile gone = OddFile("gone.log", other.id);
    gone.goneSince = 1797000002;
    changes.removed = {gone};
    ASSERT_TRUE(store.SaveFiles(kiosk.id, changes)) << store.Problem();
    ASSERT_TRUE(store.Commit());
    store.Close();

    StateStore reopened;
    ASSERT_TRUE(reopened.Open(Path("count.state"))) << reopened.Problem();
    EXPECT_EQ(store.Key().words, reopened.Key().words);
    std::optional<KioskRecord> found;
    ASSERT_TRUE(reopened.FindKiosk(folderBytes, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(kiosk.counted.sessions, found->counted.sessions);
    EXPECT_EQ(kiosk.counted.byOutcome, found->counted.byOutcome);
    EXPECT_EQ(kiosk.counted.read.unreadableLines, found->counted.read.unreadableLines);
    EXPECT_EQ(kiosk.counted.durationsAtMost, found->counted.durationsAtMost);
    EXPECT_EQ(kiosk.counted.lastStart, found->counted.lastStart);
    EXPECT_EQ(kiosk.counted.folder, found->counted.folder);
    EXPECT_EQ(kiosk.listedSum, found->listedSum);
    EXPECT_EQ(kiosk.openStarts, found->openStarts);
    EXPECT_EQ(kiosk.wakeAt, found->wakeAt);
    EXPECT_EQ(kiosk.waiting, found->waiting);
    std::optional<KioskRecord> none;
    ASSERT_TRUE(reopened.FindKiosk("kiosk-\xe9", none));  // names are compared whole
    EXPECT_FALSE(none);

    std::vector<KnownFile> all, unsettled, toJoin, back;
    ASSERT_TRUE(reopened.Files(kiosk.id, FilesAsked::kAll, all));
    ASSERT_TRUE(reopened.Files(kiosk.id, FilesAsked::kUnsettled, unsettled));
    ASSERT_TRUE(reopened.Files(kiosk.id, FilesAsked::kToJoin, toJoin));
    const auto byName = [](const KnownFile& a, const KnownFile& b) { return a.name < b.name; };
    ASSERT_EQ(3u, all.size());
    std::sort(all.begin(), all.end(), byName);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(Fields(changes.files[i]), Fields(all[i]));
    ASSERT_EQ(1u, unsettled.size());  // only what no session holds yet is asked about each run
    EXPECT_EQ("c.log", unsettled[0].name);
    // To join runs, a closed session alone in its file is given as its start; the others whole.
    ASSERT_EQ(3u, toJoin.size());
    std::sort(toJoin.begin(), toJoin.end(), byName);
    EXPECT_EQ(Fields(all[0]), Fields(toJoin[0]));
    EXPECT_EQ(Fields(all[1]), Fields(toJoin[1]));
    EXPECT_TRUE(toJoin[2].alone);
    EXPECT_EQ(std::make_tuple(all[2].session, all[2].whole.state.first, MessageKind::kClosing),
              std::make_tuple(toJoin[2].session, toJoin[2].whole.state.first,
                              toJoin[2].whole.state.lastKind));

    // A removed file keeps its session, to be found by its first line when it comes back.
    ASSERT_TRUE(reopened.GoneWithHead(kiosk.id, gone.head, back));
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ("gone.log", back[0].name);
    EXPECT_EQ(other.id, back[0].session);
    EXPECT_EQ(gone.print, back[0].print);
    EXPECT_EQ(gone.goneSince, back[0].goneSince);
    EXPECT_TRUE(back[0].opens);
}

TEST_F(StateTest, AStateFileIsOpenedSetAsideCarriedOverOrRefusedAsItDeserves) {
    const fs::path path = folder / "count.state";
    const auto sqlite = [&](const char* sql) {  // another program's database, or a newer one
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const auto whole = [&] {
        StateStore made;
        ASSERT_TRUE(made.Create(path.string()));
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool found, setAside, failed;
    } cases[] = {
        {"none yet", [] {}, false, false, false},
        {"whole", whole, true, false, false},
        {"a text state of an earlier report",
         [&] { fs::copy_file(VSH_REPORT_CORPUS "/../state-format-3.txt", path); }, true, false,
         false},
        {"a text state of the first format",
         [&] { Write(path, "vistalyne-log-report-state 1\nfolder 6b 1 2 0 - 0 0\nend 0\n"); },
         false, true, false},
        {"a damaged text state", [&] { Write(path, "vistalyne-log-report-state 2\nfolder zz\n"); },
         false, true, false},
        {"emptied", [&] { Write(path, ""); }, false, true, false},
        {"another program's file", [&] { Write(path, "[settings]\nanything=1\n"); }, false, true,
         false},
        {"another program's database", [&] { sqlite("CREATE TABLE t (x);"); }, false, true, false},
        {"its header garbled",
         [&] {
             whole();
             std::string bytes = Read(path);
             bytes[0] ^= 1;
             Write(path, bytes);
         },
         false, true, false},
        {"of a newer report",
         [&] {
             whole();
             sqlite("PRAGMA user_version = 99;");
         },
         false, false, true},
        {"a text state of a newer report", [&] { Write(path, "vistalyne-log-report-state 9\n"); },
         false, false, true},
        {"a link", [&] { fs::create_symlink(folder / "elsewhere", path); }, false, false, true},
        {"a folder", [&] { fs::create_directory(path); }, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove_all(path.string() + ".damaged");
        c.make();
        const std::string before = fs::is_regular_file(path) ? Read(path) : "";
        StateStore store;
        const OpenedState opened = OpenState(path.string(), 1797000000, store);
        EXPECT_EQ(c.found, opened.found) << opened.error;
        EXPECT_EQ(c.failed, !opened.error.empty()) << opened.error;
        EXPECT_EQ(c.setAside, fs::exists(path.string() + ".damaged")) << opened.note;
        if (c.setAside) {
            EXPECT_NE(std::string::npos, opened.note.find("a new count begins")) << opened.note;
        }
        if (c.failed) {
            // Left as it was: the newer report, or whoever made it, still has it.
            if (!before.empty()) {
                EXPECT_EQ(before, Read(path));
            }
            continue;
        }
        std::optional<PendingLines> pending;  // a state to go on with, whatever was there
        EXPECT_TRUE(store.Pending(pending)) << store.Problem();
        store.Close();
        EXPECT_EQ("SQLite format 3", Read(path).substr(0, 15));
    }

    // Damaged again: the state set aside the first time is kept, the second beside it.
    fs::remove_all(path);
    Write(path.string() + ".damaged", "the first");
    Write(path, "");
    StateStore again;
    const OpenedState opened = OpenState(path.string(), 1797000000, again);
    EXPECT_NE(std::string::npos, opened.note.find(".damaged-2;")) << opened.note;
    EXPECT_EQ("the first", Read(path.string() + ".damaged"));
    EXPECT_EQ("", Read(path.string() + ".damaged-2"));
}

TEST_F(StateTest, TextStatesOfEarlierReportsAreCarriedOverWithTheirCountsAndSessions) {
    struct Case {
        const char* fixture;
        std::int64_t sessions, ended, notFound, files;  // as the text state counted them
        size_t present, sessionsOfPresent;
    } cases[] = {
        {"state-format-3.txt", 3, 2, 1, 13, 13, 3},
        // A run of the LogFaults files, its continuations naming their first file by a hash; a
        // session alone; and two files removed, one of which was a session's.
        {"state-format-4.txt", 3, 2, 1, 13, 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string why;
        StateRead read = StateRead::kDamaged;
        const auto text =
            ParseTextState(Read(fs::path(VSH_REPORT_CORPUS) / ".." / c.fixture), why, read);
        ASSERT_TRUE(text) << why;
        StateStore store;
        ASSERT_TRUE(store.Create(Path((std::string(c.fixture) + ".db").c_str())));
        ASSERT_TRUE(ImportTextState(*text, 1797000000, store, why)) << why;
        ASSERT_EQ(1u, text->folders.size());
        const std::string label = text->folders.begin()->first;
        std::optional<KioskRecord> kiosk;
        ASSERT_TRUE(store.FindKiosk(label, kiosk));
        ASSERT_TRUE(kiosk);
        EXPECT_EQ(c.sessions, kiosk->counted.sessions);
        EXPECT_EQ(c.ended, kiosk->counted.byOutcome[static_cast<size_t>(Outcome::kEnded)]);
        EXPECT_EQ(c.notFound, kiosk->counted.byOutcome[static_cast<size_t>(Outcome::kNotFound)]);
        EXPECT_EQ(c.files, kiosk->counted.read.files);
        std::vector<KnownFile> files;
        ASSERT_TRUE(store.Files(kiosk->id, FilesAsked::kAll, files));
        EXPECT_EQ(c.present, files.size());
        std::set<std::int64_t> sessions;
        for (const KnownFile& file : files) {
            // Every file the text counted holds a session: no run of it can count again.
            EXPECT_EQ(file.counted && !file.whole.state.empty, file.session != 0) << file.name;
            if (file.session != 0) sessions.insert(file.session);
        }
        EXPECT_EQ(c.sessionsOfPresent, sessions.size());
    }
}

TEST_F(StateTest, PendingLinesThatCannotBeReadNowAreKeptAndNeverCalledLost) {
    const std::string jsonl = Path("sessions.jsonl");
    struct Case {
        const char* what;
        std::string there;  // what the JSON Lines hold when the next run comes
        std::function<void()> pending;
        bool appended;
        std::string after;
        bool lost;
    } cases[] = {
        {"all still to append", "old\n", [&] { Write(PendingPath(jsonl), "one\ntwo\n"); }, true,
         "old\none\ntwo\n", false},
        {"half appended when the run was killed", "old\none\n",
         [&] { Write(PendingPath(jsonl), "one\ntwo\n"); }, true, "old\none\ntwo\n", false},
        // Held by another program for now (a folder stands in for it here): the run fails.
        {"unreadable now", "old\n", [&] { fs::create_directory(PendingPath(jsonl)); }, false,
         "old\n", false},
        {"gone for good", "old\n", [] {}, true, "old\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(PendingPath(jsonl));
        Write(jsonl, c.there);
        c.pending();
        std::string why, lost;
        EXPECT_EQ(c.appended, AppendPending(jsonl, PendingLines{4, 8}, why, lost)) << why;
        EXPECT_EQ(c.after, Read(jsonl));
        EXPECT_EQ(c.lost, !lost.empty()) << lost;
        EXPECT_EQ(!c.appended, fs::exists(PendingPath(jsonl)));  // kept only for a later run
    }
}

TEST_F(StateTest, TheCommitLeavesTheOldStateOrLinesTheNextRunFinishesWhicheverStepFails) {
    const std::string state = Path("count.state");
    const std::string jsonl = Path("sessions.jsonl");
    const char* const steps[] = {"finishLines", "linesSize",  "fileSize", "commit",
                                 "appendLines", "clearLines", "none"};
    for (const char* failing : steps) {
        SCOPED_TRACE(failing);
        fs::remove(state);
        StateStore store;
        ASSERT_TRUE(OpenState(state, 1797000000, store).error.empty());
        ASSERT_TRUE(store.Begin());
        KioskRecord kiosk;  // what the run changed: a kiosk new to the count
        kiosk.counted.folder = "after";
        ASSERT_TRUE(store.SaveKiosk("after", kiosk));
        Write(jsonl, "old\n");
        OutputFile pending;
        ASSERT_TRUE(pending.Open(PendingPath(jsonl)));
        pending.Write("one\ntwo\n");
        const CommitSteps real = StoreCommitSteps(store, jsonl, pending);
        const std::string fails = failing;
        CommitSteps failingOne = real;
        if (fails == "finishLines") failingOne.finishLines = [](std::string&) { return false; };
        if (fails == "linesSize") failingOne.linesSize = [] { return std::nullopt; };
        if (fails == "fileSize") failingOne.fileSize = [] { return std::nullopt; };
        if (fails == "commit") {
            failingOne.commit = [&](const std::optional<PendingLines>&, std::string&) {
                store.Rollback();
                return false;
            };
        }
        if (fails == "appendLines") {
            failingOne.appendLines = [](const PendingLines&, std::string&) { return false; };
        }
        if (fails == "clearLines") failingOne.clearLines = [](std::string&) { return false; };
        const Committed done = CommitCount(true, failingOne);
        EXPECT_EQ(fails == "none", done.written);
        if (!done.linesNamed) {
            store.Rollback();  // as a run that failed does
            pending.Abandon();
            fs::remove(PendingPath(jsonl));
        }
        store.Close();

        // The next run: it finishes lines its state names, and none that no state names.
        StateStore next;
        ASSERT_TRUE(OpenState(state, 1797000001, next).found);
        std::optional<PendingLines> named;
        ASSERT_TRUE(next.Pending(named));
        std::string why, lost;
        if (named) {
            ASSERT_TRUE(AppendPending(jsonl, *named, why, lost)) << why;
        }
        std::optional<KioskRecord> after;
        ASSERT_TRUE(next.FindKiosk("after", after));
        EXPECT_EQ(after ? "old\none\ntwo\n" : "old\n", Read(jsonl));
        EXPECT_EQ(fails != "finishLines" && fails != "linesSize" && fails != "fileSize" &&
                      fails != "commit",
                  after.has_value());
        EXPECT_TRUE(lost.empty()) << lost;
    }
}
