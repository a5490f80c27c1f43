#include "report/sessions/RunFate.h"

bool LacksAFile(const RunState& run) {
    return !run.empty && (run.firstKind == MessageKind::kBannerNext ||
                          run.firstKind == MessageKind::kMissingNotice ||
                          run.lastKind == MessageKind::kRotationNotice);
}

RunFate FateOf(const RunFacts& run, std::int64_t now, std::int64_t graceSeconds) {
    if (run.known) return RunFate::kKnown;
    if (!run.settled) return RunFate::kOpen;
    if (StillWaits(run, now, graceSeconds)) return RunFate::kWaiting;
    return RunFate::kNew;
}
