#include "report/outputs/NoLinkFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char* StdioMode(NoLinkMode mode) {
    switch (mode) {
        case NoLinkMode::kAppend:
            return "ab";
        case NoLinkMode::kRead:
            return "rb";
        default:
            return "wb";
    }
}

// The words for a file that could not be opened, as the report has always said them.
std::string CannotBe(NoLinkMode mode) {
    switch (mode) {
        case NoLinkMode::kAppend:
            return "cannot be appended to: ";
        case NoLinkMode::kRead:
            return "cannot be read: ";
        default:
            return "cannot be opened for writing: ";
    }
}

std::string LinkRefused(NoLinkMode mode) {
    return mode == NoLinkMode::kRead ? "is a link: not read through"
                                     : "is a link: not written through";
}

std::string SharedRefused(NoLinkMode mode) {
    return mode == NoLinkMode::kRead ? "has other names (a hard link): not read through"
                                     : "has other names (a hard link): not written through";
}

#ifdef _WIN32
std::string ErrorText(DWORD error) {
    return "error " + std::to_string(error);
}
#else
EntryKind KindOf(const struct stat& facts) {
    const mode_t mode = facts.st_mode;
    if (S_ISREG(mode)) return facts.st_nlink > 1 ? EntryKind::kShared : EntryKind::kFile;
    if (S_ISLNK(mode)) return EntryKind::kLink;
    if (S_ISCHR(mode) || S_ISFIFO(mode)) return EntryKind::kDevice;
    if (S_ISDIR(mode)) return EntryKind::kFolder;
    return EntryKind::kOther;
}
#endif

}  // namespace

std::string WhyRefused(EntryKind found, bool throughLink, NoLinkMode mode) {
    if (found == EntryKind::kLink) return LinkRefused(mode);
    // A link is followed only to a device or a pipe, and only where nothing is made or cut.
    if (throughLink &&
        (found != EntryKind::kDevice || mode == NoLinkMode::kNew || mode == NoLinkMode::kRead)) {
        return LinkRefused(mode);
    }
    if (found == EntryKind::kShared) return SharedRefused(mode);
    if (found == EntryKind::kFolder) return "is a folder";
    if (found == EntryKind::kOther || (found != EntryKind::kFile && mode == NoLinkMode::kRead)) {
        return "is not a file";
    }
    return "";
}

bool IsLinkAt(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(std::filesystem::path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat facts;
    return lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
#endif
}

std::FILE* OpenNoLink(const std::string& path, NoLinkMode mode, std::string& why) {
    const auto refuse = [&](const std::string& reason) -> std::FILE* {
        why = path + ": " + reason;
        return nullptr;
    };
#ifdef _WIN32
    const bool reads = mode == NoLinkMode::kRead;
    const DWORD disposition = mode == NoLinkMode::kNew ? CREATE_NEW
                              : reads                  ? OPEN_EXISTING
                                                       : OPEN_ALWAYS;
    // The entry at the path itself: a reparse point there is opened as it is, never followed,
    // and nothing is cut until it is known to be a plain file.
    HANDLE handle =
        CreateFileW(std::filesystem::path(path).c_str(), reads ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (IsLinkAt(path)) return refuse(LinkRefused(mode));
        if (error == ERROR_FILE_EXISTS) return refuse("is there already");
        return refuse(CannotBe(mode) + ErrorText(error));
    }
    EntryKind kind = EntryKind::kOther;
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION facts;
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        kind = EntryKind::kDevice;
    } else if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &facts)) {
        kind = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLink
               : (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::kFolder
               : facts.nNumberOfLinks > 1                              ? EntryKind::kShared
                                                                       : EntryKind::kFile;
    }
    std::string reason = WhyRefused(kind, false, mode);
    if (reason.empty() && mode == NoLinkMode::kReplace && kind == EntryKind::kFile &&
        !SetEndOfFile(handle)) {
        reason = CannotBe(mode) + ErrorText(GetLastError());
    }
    if (!reason.empty()) {
        CloseHandle(handle);
        return refuse(reason);
    }
    const int flags =
        _O_BINARY | (reads ? _O_RDONLY : 0) | (mode == NoLinkMode::kAppend ? _O_APPEND : 0);
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return refuse(CannotBe(mode) + std::strerror(errno));
    }
    std::FILE* file = _fdopen(descriptor, StdioMode(mode));
    if (file == nullptr) {
        _close(descriptor);
        return refuse(CannotBe(mode) + std::strerror(errno));
    }
    return file;
#else
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
        case NoLinkMode::kNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case NoLinkMode::kAppend:
            flags |= O_WRONLY | O_APPEND | O_CREAT;
            break;
        case NoLinkMode::kReplace:
            flags |= O_WRONLY | O_CREAT;
            break;  // cut after the check
        case NoLinkMode::kRead:
            flags |= O_RDONLY;
            break;
    }
    int descriptor = open(path.c_str(), flags, 0666);
    bool throughLink = false;
    if (descriptor < 0 && (errno == ELOOP || errno == EMLINK) &&
        (mode == NoLinkMode::kAppend || mode == NoLinkMode::kReplace)) {
        // A link: /dev/stdout is one, to the terminal or the pipe a run writes to. Followed only
        // without making or cutting anything, and kept only when it leads to a device or a pipe.
        throughLink = true;
        descriptor = open(path.c_str(), flags & ~(O_CREAT | O_NOFOLLOW));
        if (descriptor < 0) return refuse(LinkRefused(mode));
    }
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP || error == EMLINK || (error == EEXIST && IsLinkAt(path))) {
            return refuse(LinkRefused(mode));
        }
        if (error == EEXIST) return refuse("is there already");
        return refuse(CannotBe(mode) + std::strerror(error));
    }
    struct stat facts;
    std::string reason = fstat(descriptor, &facts) != 0
                             ? CannotBe(mode) + std::strerror(errno)
                             : WhyRefused(KindOf(facts), throughLink, mode);
    if (reason.empty() && mode == NoLinkMode::kReplace && S_ISREG(facts.st_mode) &&
        ftruncate(descriptor, 0) != 0) {
        reason = CannotBe(mode) + std::strerror(errno);
    }
    if (!reason.empty()) {
        close(descriptor);
        return refuse(reason);
    }
    std::FILE* file = fdopen(descriptor, StdioMode(mode));
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        return refuse(CannotBe(mode) + std::strerror(error));
    }
    return file;
#endif
}
