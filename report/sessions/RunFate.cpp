#include "report/sessions/RunFate.h"

bool LacksAFile(const RunState& run) {
    return !run.empty && (run.firstKind == MessageKind::kBannerNext ||
                          run.firstKind == MessageKind::kMissingNotice ||
                          run.lastKind == MessageKind::kRotationNotice);
}

std::int64_t SessionOfRun(const std::vector<FileOfRun>& files, bool beginsASession) {
    if (files.empty()) return 0;
    if (files.front().session != 0) return files.front().session;
    for (const FileOfRun& file : files) {
        if (file.opens && file.session != 0) return file.session;
    }
    if (beginsASession) return 0;
    for (const FileOfRun& file : files) {
        if (file.session != 0) return file.session;
    }
    return 0;
}

RunFate FateOf(const RunFacts& run, std::int64_t now, std::int64_t graceSeconds) {
    if (run.known) return RunFate::kKnown;
    if (!run.settled) return RunFate::kOpen;
    if (StillWaits(run, now, graceSeconds)) return RunFate::kWaiting;
    return RunFate::kNew;
}
