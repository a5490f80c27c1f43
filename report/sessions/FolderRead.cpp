#include "report/sessions/FolderRead.h"

#include "report/sessions/FolderTally.h"

FolderRead ReadLogFolder(const LogFolder& folder, std::string& buffer) {
    FolderRead read = TallyFolder(folder, std::nullopt, Counting::kEverything, 0, buffer,
                                  TallyAsks{true, false, false});
    read.count.reset();  // nothing keeps it
    return read;
}
