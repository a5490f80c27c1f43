// A fleet's gathered logs read in one pass: folders found under a root (listed ahead on other
// threads as the walk alone finds them), read on several threads and handed on in order, the
// kiosks ranked, and the period a report is kept to.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "report/sessions/Kiosk.h"
#include "report/sessions/Period.h"
#include "report/reading/LogSource.h"
#include "report/reading/Pipeline.h"

namespace fs = std::filesystem;

namespace {

const char* const kGood = "Session.OneSessionRunsFromStartToSessionEndWithTheExactLog";
const char* const kNotFound = "Session.AbsentKioskEndsWithExitCodeOneAfterFiveSeconds";
const char* const kNoReply = "Session.NoReplyEndsAtTheFirstTickPastFiveSecondsAfterTheStart";

// Copies the one log file of a corpus folder into a kiosk's folder under another name, copy
// hours earlier: a file of the same bytes beside it would be a copy of the same session.
void CopySession(const char* test, const fs::path& kiosk, int copy) {
    fs::create_directories(kiosk);
    for (const auto& entry : fs::directory_iterator(fs::path(VSH_REPORT_CORPUS) / test)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ofstream out(kiosk / ("session " + std::to_string(copy) + ".log"), std::ios::binary);
        for (std::string line; std::getline(in, line);) {  // "yymmdd|hh...": the corpus's at 16
            out << line.replace(7, 2, std::to_string(std::stoi(line.substr(7, 2)) - copy)) << '\n';
        }
    }
}

}  // namespace

TEST(Fleet, EveryKioskUnderTheRootIsReadInOrderAndTheBadOneRanksFirst) {
    const fs::path root = fs::temp_directory_path() / "vsh-report-fleet";
    fs::remove_all(root);
    // Twelve kiosks at two sites, the logs one folder down; kiosk 7 mostly fails.
    for (int k = 0; k < 12; ++k) {
        const fs::path logs =
            root / ("site-" + std::to_string(k % 2)) / ("kiosk-" + std::to_string(10 + k)) / "logs";
        for (int copy = 0; copy < 4; ++copy) {
            const bool failing = k == 7 && copy > 0;
            CopySession(failing ? (copy % 2 ? kNotFound : kNoReply) : kGood, logs, copy);
        }
        std::ofstream(logs / "notes.txt") << "not a log";
    }
    fs::create_directories(root / "site-0" / "empty");

    ReadProgress progress;
    std::vector<Kiosk> kiosks;
    int sessions = 0;
    const WalkTrouble walk = ReadInOrder(
        {root.string(), (root / "absent").string()}, 3, progress, ReadLogFolder,
        [&](FolderRead&& read) {
            sessions += static_cast<int>(read.sessions.size());
            kiosks.push_back(KioskOf(read.folder, read.sessions, read.counts));
        },
        nullptr);
    fs::remove_all(root);

    EXPECT_EQ(std::vector<std::string>{(root / "absent").string()}, walk.missing);
    EXPECT_TRUE(walk.unlisted.empty());
    EXPECT_EQ(48u, progress.files.load());
    EXPECT_EQ(48, sessions);
    ASSERT_EQ(12u, kiosks.size());
    for (size_t i = 1; i < kiosks.size(); ++i) {
        EXPECT_LT(kiosks[i - 1].folder, kiosks[i].folder);  // the walk's order, kept
    }
    EXPECT_EQ((root / "site-0" / "kiosk-10" / "logs").string(), kiosks.front().folder);
    EXPECT_EQ(root.string().size() + 1, CommonFolderPrefix(kiosks));

    SortWorstFirst(kiosks);
    const Kiosk& worst = kiosks.front();
    EXPECT_EQ((root / "site-1" / "kiosk-17" / "logs").string(), worst.folder);
    EXPECT_EQ(3, worst.trouble);
    EXPECT_EQ(2, worst.byOutcome[static_cast<size_t>(Outcome::kNotFound)]);
    EXPECT_EQ(0, kiosks[1].trouble);
    const std::string csv = KiosksCsvText(kiosks);
    EXPECT_EQ(0u, csv.find(std::string(kKiosksCsvHeader) + "\r\n" + worst.folder +
                           ",4,1,1,0,0,2,0,0,0,0,0.7500,2026-12-08 "));
}

// Random trees of folders, some holding logs at any depth, with links back up and across and
// arguments that overlap: the walk that lists folders ahead on other threads finds the same
// folders, with the same files, in the same order as the walk alone.
TEST(Fleet, TheWalkListingAheadFindsWhatTheWalkAloneFinds) {
    const fs::path root = fs::temp_directory_path() / "vsh-report-walk";
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs::remove_all(root);
        std::mt19937 random(seed);
        std::vector<fs::path> folders{root};
        for (size_t at = 0; at < folders.size() && folders.size() < 60; ++at) {
            const int subfolders = static_cast<int>(
                random() % (folders[at].string().size() - root.string().size() < 24 ? 6 : 2));
            for (int i = 0; i < subfolders; ++i) {
                folders.push_back(folders[at] / ("f" + std::to_string(random() % 100)));
            }
        }
        for (const fs::path& folder : folders) {
            fs::create_directories(folder);
            for (unsigned i = random() % 4; i > 0; --i) {
                std::ofstream(folder / ("s" + std::to_string(random() % 1000) + ".log")) << "x";
            }
        }
        fs::create_directory_symlink(root, folders[folders.size() / 2] / "up");
        fs::create_directory_symlink(folders[1 % folders.size()], root / "across");
        const std::vector<std::string> arguments{root.string(),
                                                 folders[folders.size() / 3].string()};
        std::vector<std::string> alone;
        WalkLogSources(arguments, [&](LogFolder&& folder) {
            alone.push_back(folder.folder);
            std::sort(folder.names.begin(), folder.names.end());
            for (const auto& name : folder.names) alone.push_back(NameText(name));
        });
        ASSERT_FALSE(alone.empty());
        for (const unsigned listers : {1u, 2u, 3u}) {
            std::vector<std::string> ahead;
            WalkLogSources(
                arguments,
                [&](LogFolder&& folder) {
                    ahead.push_back(folder.folder);
                    std::sort(folder.names.begin(), folder.names.end());
                    for (const auto& name : folder.names) ahead.push_back(NameText(name));
                },
                listers);
            EXPECT_EQ(alone, ahead) << listers << " listers";
        }
    }
    fs::remove_all(root);
}

// The first folder takes long to read and its taking is slow: the workers read on ahead, out of
// order, up to the bound and no further, and the folders are still handed on in order.
TEST(Fleet, FoldersReadOutOfOrderAreHandedOnInOrderWithinTheBound) {
    const fs::path root = fs::temp_directory_path() / "vsh-report-order";
    fs::remove_all(root);
    CopySession(kGood, root / "a-large", 0);
    {
        std::ofstream large(root / "a-large" / "session 1.log", std::ios::binary);
        const std::string line = "261208|120000|100|" + std::string(200, 'x') + "|\r\n";
        for (int i = 0; i < 100000; ++i) large << line;  // 22 MB, read while the rest go by
    }
    for (int k = 0; k < 40; ++k) CopySession(kNotFound, root / ("b-" + std::to_string(100 + k)), 0);

    for (const unsigned workers : {1u, 3u}) {
        ReadProgress progress;
        std::vector<std::string> order;
        std::uint64_t filesReadBeforeTheFirst = 0;
        // The large folder's read ends once the walk is at its bound and another folder was read
        // (30 s at most): not when the scheduler lets the other workers run.
        const ReadFolder read = [&](const LogFolder& folder, std::string& buffer) {
            FolderRead done = ReadLogFolder(folder, buffer);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (workers > 1 && folder.folder.find("a-large") != std::string::npos &&
                   (progress.foldersHeldAtMost.load() < workers * 2 + 1 ||
                    progress.files.load() == 0) &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done;
        };
        ReadInOrder(
            {root.string()}, workers, progress, read,
            [&](FolderRead&& read) {
                if (order.empty()) filesReadBeforeTheFirst = progress.files.load();
                order.push_back(read.folder);
            },
            nullptr);
        ASSERT_EQ(41u, order.size()) << workers;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << workers;
        if (workers == 1) {
            EXPECT_EQ(2u, filesReadBeforeTheFirst);  // one folder at a time, on this thread
            EXPECT_EQ(1u, progress.foldersHeldAtMost.load());
        } else {
            EXPECT_GT(filesReadBeforeTheFirst, 2u);  // others were read while it was
            EXPECT_EQ(3u * 2 + 1, progress.foldersHeldAtMost.load());
        }
    }
    fs::remove_all(root);
}

TEST(Period, ReadsBothFormsRefusesTheRestAndHoldsStartsFromSinceUntilUntil) {
    EXPECT_EQ(1796688000, ParseUtcTime("2026-12-08").value_or(-1));
    EXPECT_EQ(1796688000 + 13 * 3600 + 22 * 60 + 21,
              ParseUtcTime("2026-12-08 13:22:21").value_or(-1));
    for (const char* wrong :
         {"2026-12-8", "2026-13-01", "2026-02-29", "2026-12-08T13:22:21", "2026-12-08 24:00:00",
          "2026-12-08 13:22", "1999-12-31", "", "yesterday", "2026-12-08 13:22:60"}) {
        EXPECT_FALSE(ParseUtcTime(wrong)) << wrong;
    }
    const Period week{ParseUtcTime("2026-12-01"), ParseUtcTime("2026-12-08")};
    EXPECT_TRUE(week.Holds(UtcTime::FromCivil(2026, 12, 1, 0, 0, 0)));
    EXPECT_TRUE(week.Holds(UtcTime::FromCivil(2026, 12, 7, 23, 59, 59)));
    EXPECT_FALSE(week.Holds(UtcTime::FromCivil(2026, 12, 8, 0, 0, 0)));
    EXPECT_FALSE(week.Holds(UtcTime::FromCivil(2026, 11, 30, 23, 59, 59)));
    EXPECT_TRUE(Period{}.Holds(UtcTime::FromCivil(2001, 1, 1, 0, 0, 0)));
}
