#include "report/reading/FolderFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace {

#ifdef _WIN32
// FILETIME counts 100 ns since 1601.
constexpr std::int64_t kFrom1601To1970 = 116444736000000000;

std::int64_t Nanoseconds(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - kFrom1601To1970) * 100;
}

FileFacts FactsOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileFacts{(std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     Nanoseconds(info.ftLastWriteTime)};
}
#else
FileFacts FactsOf(const struct stat& facts) {
    return FileFacts{
        static_cast<std::uint64_t>(facts.st_size),
        static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec};
}
#endif

}  // namespace

std::string WhyNotRead() {
#ifdef _WIN32
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "";
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string why = length > 0 ? std::string(text, length) : "";
    if (text != nullptr) LocalFree(text);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) {
        why.pop_back();
    }
    return why.empty() ? "error " + std::to_string(error) : why;
#else
    if (errno == ENOENT) return "";
    return std::generic_category().message(errno);
#endif
}

ReadOnlyFile::~ReadOnlyFile() {
#ifdef _WIN32
    if (IsOpen()) CloseHandle(handle);
#else
    if (IsOpen()) close(descriptor);
#endif
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept {
    *this = std::move(other);
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
#ifdef _WIN32
    std::swap(handle, other.handle);
#else
    std::swap(descriptor, other.descriptor);
#endif
    return *this;
}

bool ReadOnlyFile::IsOpen() const {
#ifdef _WIN32
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
#else
    return descriptor >= 0;
#endif
}

std::int64_t ReadOnlyFile::Read(char* into, std::uint64_t size) {
#ifdef _WIN32
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::uint64_t>(size, 1u << 30));
    if (!ReadFile(handle, into, asked, &got, nullptr)) return -1;
    return got;
#else
    for (;;) {
        const ssize_t got = read(descriptor, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
#endif
}

bool ReadOnlyFile::Seek(std::uint64_t offset) {
#ifdef _WIN32
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
#else
    return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

std::optional<FileFacts> ReadOnlyFile::Facts() const {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FactsOf(info);
#else
    struct stat facts;
    if (fstat(descriptor, &facts) != 0) return std::nullopt;
    return FactsOf(facts);
#endif
}

FolderFiles::FolderFiles(const LogFolder& folder) : folder(folder) {
#ifndef _WIN32
    descriptor = open(folder.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

FolderFiles::~FolderFiles() {
#ifndef _WIN32
    if (descriptor >= 0) close(descriptor);
#endif
}

ReadOnlyFile FolderFiles::Open(size_t file) const {
    ReadOnlyFile opened;
#ifdef _WIN32
    // Shared for writing and removal too: the handler appends to its log, and a copier may take
    // it away, while the report reads it.
    // A listed file is opened as itself: a link put in its place since it was listed is not
    // followed out of the folder.
    const DWORD asItself = folder.named ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    opened.handle = CreateFileW(folder.PathOf(file).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | asItself, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (asItself != 0 && opened.IsOpen() &&
        (!GetFileInformationByHandle(opened.handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        CloseHandle(opened.handle);
        opened.handle = nullptr;
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);  // a link: not followed
    }
#else
    const int flags = O_RDONLY | O_CLOEXEC | (folder.named ? 0 : O_NOFOLLOW);
    opened.descriptor = descriptor >= 0 ? openat(descriptor, folder.names[file].c_str(), flags)
                                        : open(folder.PathOf(file).c_str(), flags);
#endif
    return opened;
}

std::optional<FileFacts> FolderFiles::Facts(size_t file) const {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(folder.PathOf(file).c_str(), GetFileExInfoStandard, &data) ||
        (!folder.named && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    info.nFileSizeHigh = data.nFileSizeHigh;
    info.nFileSizeLow = data.nFileSizeLow;
    info.ftLastWriteTime = data.ftLastWriteTime;
    return FactsOf(info);
#else
    struct stat facts;
    const int flags = folder.named ? 0 : AT_SYMLINK_NOFOLLOW;
    const int asked = descriptor >= 0
                          ? fstatat(descriptor, folder.names[file].c_str(), &facts, flags)
                      : folder.named ? stat(folder.PathOf(file).c_str(), &facts)
                                     : lstat(folder.PathOf(file).c_str(), &facts);
    if (asked != 0) return std::nullopt;
    if (S_ISLNK(facts.st_mode)) {
        errno = ELOOP;  // a link put in its place since it was listed: not followed
        return std::nullopt;
    }
    return FactsOf(facts);
#endif
}
