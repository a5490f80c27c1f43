#include "report/outputs/ShownSessions.h"

#include "report/outputs/CsvReport.h"
#include "report/outputs/HtmlReport.h"
#include "report/outputs/JsonLines.h"

namespace {

// One kiosk's folder of a few days gets the page with every session on it.
constexpr size_t kKioskPageSessionsAtMost = 5000;
constexpr size_t kKioskPageDaysAtMost = 7;
constexpr size_t kRowBytes = 1 << 20;

}  // namespace

ShownSessions::ShownSessions(const Period& period, OutputFile& csv, OutputFile* jsonl)
    : period(period), csv(csv), jsonl(jsonl), trouble(kFleetTroubleShown) {
    csv.Write(std::string(kCsvHeader) + "\r\n");
}

void ShownSessions::Take(FolderRead& folder) {
    std::vector<Session> inPeriod;
    for (Session& session : folder.sessions) {
        if (period.Holds(session.start)) inPeriod.push_back(std::move(session));
    }
    read.Add(folder.counts);
    kiosks.push_back(KioskOf(folder.label, inPeriod, folder.counts));
    if (!inPeriod.empty() && !kioskPage.empty() && kioskPage.front().folder != folder.label) {
        oneKiosk = false;
    }
    for (const Session& session : inPeriod) {
        summary.Add(session);
        if (session.open) continue;  // in progress: shown in the summary only
        // Rows only for the files asked for: a console-only read of a fleet makes none.
        if (csv.IsOpen()) AppendCsvRow(csvRows, session);
        if (jsonl != nullptr && jsonl->IsOpen()) AppendJsonLine(jsonRows, session);
        if (session.InTrouble()) trouble.Offer(session);
        if (oneKiosk && kioskPage.size() <= kKioskPageSessionsAtMost) kioskPage.push_back(session);
    }
    if (!oneKiosk || kioskPage.size() > kKioskPageSessionsAtMost) {
        oneKiosk = false;
        std::vector<Session>().swap(kioskPage);
    }
    WriteRows(false);
}

void ShownSessions::WriteRows(bool all) {
    if (all || csvRows.size() >= kRowBytes) {
        csv.Write(csvRows);
        csvRows.clear();
    }
    if (all || jsonRows.size() >= kRowBytes) {
        if (jsonl != nullptr) jsonl->Write(jsonRows);
        jsonRows.clear();
    }
}

Summary ShownSessions::Finish(int unlistedFolders) {
    WriteRows(true);
    read.unlistedFolders = unlistedFolders;
    SortWorstFirst(kiosks);
    return summary.Finish(read);
}

std::string ShownSessions::Page(const Summary& finished, std::int64_t madeAt) {
    const bool kioskSized = oneKiosk && finished.perDay.size() <= kKioskPageDaysAtMost;
    if (!kioskSized) {
        return FleetPage(finished, kiosks, trouble.NewestFirst(), trouble.InAll(), madeAt);
    }
    // The kiosk is the folder of its sessions, or the one folder read.
    const std::string kiosk = !kioskPage.empty()   ? kioskPage.front().folder
                              : kiosks.size() == 1 ? kiosks.front().folder
                                                   : std::to_string(kiosks.size()) + " kiosks";
    return HtmlPage(finished, kioskPage, kiosk, madeAt);
}
