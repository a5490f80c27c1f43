// What a run shows of the sessions it read, fed folder by folder in the walk's order: the rows
// of the CSV (and of the JSON Lines, without a state) written as they come, and what the summary,
// the kiosks' table and the page need, kept small whatever the fleet's size.
#pragma once

#include <string>
#include <vector>

#include "report/outputs/OutputFile.h"
#include "report/sessions/FolderRead.h"
#include "report/sessions/Kiosk.h"
#include "report/sessions/NewestTrouble.h"
#include "report/sessions/Period.h"
#include "report/sessions/Summary.h"

class ShownSessions {
public:
    // jsonl, when given, gets a line per settled session of the period.
    ShownSessions(const Period& period, OutputFile& csv, OutputFile* jsonl);

    // Takes the sessions of one folder (they are moved out of it).
    void Take(FolderRead& folder);
    // After the walk: the summary, the kiosks worst first, and the page, one kiosk's few days
    // with every session or the fleet's.
    Summary Finish(int unlistedFolders);
    const std::vector<Kiosk>& Kiosks() const { return kiosks; }
    // madeAt: when, in seconds since 1970 (UTC), for its title.
    std::string Page(const Summary& summary, std::int64_t madeAt);

private:
    const Period& period;
    OutputFile& csv;
    OutputFile* jsonl;
    SummaryBuilder summary;
    ReadCounts read;
    std::vector<Kiosk> kiosks;
    NewestTrouble trouble;
    std::vector<Session> kioskPage;  // while the logs are still one kiosk's few days
    bool oneKiosk = true;
    // Rows gathered before they are written, a large piece at a time.
    std::string csvRows;
    std::string jsonRows;
    void WriteRows(bool all);
};
