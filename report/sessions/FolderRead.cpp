#include "report/sessions/FolderRead.h"

#include "report/sessions/FolderTally.h"

FolderRead ReadLogFolder(const LogFolder& folder, std::string& buffer) {
    return TallyFolder(folder, nullptr, TallyRules{}, buffer);
}
