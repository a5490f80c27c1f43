#include "logging/LogFile.h"

#include <windows.h>

#include <utility>

#include "logging/LogFileManager.h"
#include "logging/LogFileTexts.h"
#include "logging/LogLineFormat.h"
#include "logging/LogRotation.h"
#include "logging/PathParts.h"
#include "logging/ProgramIdentity.h"
#include "logging/TextConversion.h"
#include "support/FolderCreation.h"
#include "support/ScopedFile.h"

namespace {

constexpr wchar_t kDefaultExtension[] = L".log";
constexpr wchar_t kMissingFileNotice[] =
    L"Starting new file from missing previous (log file copied out)";
constexpr wchar_t kNewDayNotice[] = L"New Day, Creating New Log File.  Shutting down this log file";
constexpr wchar_t kTooBigNotice[] =
    L"Log file too big, Creating New Log File.  Shutting down this log file";
constexpr wchar_t kClosingLine[] = L"LogFile Destroy Method Called. Shutting down log file";
constexpr size_t kFixedNameRuleLength = 93;
constexpr DWORD kOpenRetryDelayMs = 10;

constexpr wchar_t kWatchdogWindowClass[] = L"TWatchdogMainWindow";
constexpr wchar_t kWatchdogWindowTitle[] = L"Orlamede - Watchdog Control Panel";
constexpr UINT kWatchdogSendTimeoutMs = 2000;

// A file's opening lines may create it; every other line goes only into a file that is still
// there, so that no file is ever made without its opening lines.
HANDLE OpenForAppend(const std::wstring& path, bool mayCreate) {
    const DWORD disposition = mayCreate ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return handle;
    Sleep(kOpenRetryDelayMs);  // another writer may hold it for a moment
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, 0,
                       nullptr);
}

// Appends lines at lineStart, the end of the file, whole or not at all, and returns the bytes
// it left in the file. A short write (a full disk) is cut back to where the line began:
// a fragment would glue itself to the next line once space returns, tearing two lines.
DWORD AppendWholeLine(HANDLE file, const std::string& line, LARGE_INTEGER lineStart) {
    const auto size = static_cast<DWORD>(line.size());
    DWORD written = 0;
    (void)WriteFile(file, line.data(), size, &written, nullptr);  // the count tells
    if (written == size || written == 0) return written;
    if (SetFilePointerEx(file, lineStart, nullptr, FILE_BEGIN) && SetEndOfFile(file)) return 0;
    return written;  // could not cut: the fragment stays, and counts
}

std::tm CurrentUtc() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return BrokenDownUtc(now);
}

}  // namespace

LogFile::LogFile(std::wstring directory, std::wstring namePrefix, std::wstring extension,
                 std::uint32_t sizeLimitKb, bool newFilePerDay, bool watchdogForwarding,
                 bool fixedName)
    : directory(std::move(directory)),
      namePrefix(std::move(namePrefix)),
      extension(std::move(extension)),
      newFilePerDay(newFilePerDay),
      watchdogForwarding(watchdogForwarding),
      fixedName(fixedName),
      sizeLimitKb(sizeLimitKb) {
    TheLogFileManager.Register(this);
    if (this->watchdogForwarding) {
        this->sizeLimitKb = 0;  // a forwarding log never rotates
        this->newFilePerDay = false;
    }
    if (this->namePrefix.empty()) this->namePrefix = FileNamePart(ModulePath());
    if (this->directory.empty()) this->directory = DirectoryPart(ModulePath()) + L"logs";
    this->directory = WithTrailingBackslash(this->directory);
    // Creates missing parents too; an existing folder, the normal case, costs one look.
    if (!IsExistingFolder(this->directory)) (void)CreateFolderWithParents(this->directory);
    StartNewFile();
    WriteBanner(false);
}

LogFile::LogFile(std::wstring directory, std::wstring namePrefix, std::uint32_t sizeLimitKb,
                 bool newFilePerDay, bool watchdogForwarding, bool fixedName)
    : LogFile(std::move(directory), std::move(namePrefix), kDefaultExtension, sizeLimitKb,
              newFilePerDay, watchdogForwarding, fixedName) {}

LogFile::~LogFile() {
    WriteEntry(kClosingLineCode, kClosingLine);
    if (fixedName) {
        // A fixed-name file collects many runs: a rule and a blank line set this one off.
        WriteEntry(kClosingLineCode, std::wstring(kFixedNameRuleLength, L'-'));
        WriteEntry(kClosingLineCode, L"");
    }
    TheLogFileManager.Unregister(this);
}

void LogFile::Log(std::uint16_t code, const std::wstring& text) {
    if (!watchdogForwarding) {
        if (!CurrentFileExists()) StartReplacementFile();
        if (newFilePerDay && IsOtherUtcDate(startTime, CurrentUtc())) {
            WriteEntry(kClosingLineCode, kNewDayNotice);
            StartNewFile();
            WriteBanner(true);
        }
        if (IsOverSizeLimit(bytesWritten, sizeLimitKb)) {
            WriteEntry(kClosingLineCode, kTooBigNotice);
            StartNewFile();
            WriteBanner(true);
        }
    }
    WriteEntry(code, text);
}

void LogFile::StartReplacementFile() {
    StartNewFile();
    (void)Append(ReplacementOpening(), true);
}

std::string LogFile::ReplacementOpening() const {
    // The notice and the banner go in one write: a file taken away between two writes would
    // keep the notice without its banner.
    return EntryBytes(kBannerLineCode, kMissingFileNotice) +
           EntryBytes(kBannerLineCode, BannerText(true, CurrentBannerFacts()));
}

void LogFile::WriteEntry(std::uint16_t code, const std::wstring& text) {
    Write(code, text, false);
}

void LogFile::Write(std::uint16_t code, const std::wstring& text, bool opensFile) {
    const std::string flattened = FlattenLineText(WideToNarrow(text));
    if (watchdogForwarding && ForwardToWatchdog(code, flattened)) return;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    (void)Append(BuildLogFileLine(now, code, flattened), opensFile);
}

std::string LogFile::EntryBytes(std::uint16_t code, const std::wstring& text) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return BuildLogFileLine(now, code, FlattenLineText(WideToNarrow(text)));
}

bool LogFile::Append(std::string bytes, bool opensFile) {
    ScopedLock lock(fileLock);
    ScopedFile file(OpenForAppend(currentPath, opensFile));
    if (!file.IsOpen() && !opensFile) {
        // Taken away or held since the checks: the line goes into a file of its own, after
        // that file's opening lines, all in one write.
        StartNewFile();
        bytes = ReplacementOpening() + bytes;
        opensFile = true;
        file.Reset(OpenForAppend(currentPath, true));
    }
    if (!file.IsOpen()) return false;  // the lines are lost; the log never reports failure
    LARGE_INTEGER end{};
    // Without the end the line would overwrite the start of the file: drop it instead.
    if (!SetFilePointerEx(file.Get(), LARGE_INTEGER{}, &end, FILE_END)) return false;
    if (end.QuadPart == 0 && !opensFile) {
        // Its opening lines were refused (a full disk): they come first now.
        bytes =
            EntryBytes(kBannerLineCode, BannerText(filesStarted > 1, CurrentBannerFacts())) + bytes;
    }
    const DWORD kept = AppendWholeLine(file.Get(), bytes, end);
    bytesWritten += kept;  // only what stays counts
    return kept == bytes.size();
}

void LogFile::StartNewFile() {
    ++filesStarted;
    bytesWritten = 0;
    startTime = CurrentUtc();
    tickRemainder = static_cast<int>(GetTickCount() % 1000);
    currentPath = BuildFileName();
}

std::wstring LogFile::BuildFileName() const {
    if (fixedName) return directory + namePrefix + extension;
    return directory + namePrefix + FormatFileDatePart(startTime, tickRemainder, sizeLimitKb != 0) +
           extension;
}

void LogFile::WriteBanner(bool next) {
    Write(kBannerLineCode, BannerText(next, CurrentBannerFacts()), true);
}

BannerFacts LogFile::CurrentBannerFacts() const {
    return BannerFacts{sizeLimitKb, newFilePerDay, FileNamePart(ModulePath()), GetProgramVersion(),
                       static_cast<std::uint32_t>(WTSGetActiveConsoleSessionId())};
}

bool LogFile::CurrentFileExists() const {
    // Any failure counts as missing, a file held open without read sharing included.
    ScopedFile file(CreateFileW(currentPath.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsOpen();
}

bool LogFile::ForwardToWatchdog(std::uint16_t code, const std::string& flattenedText) const {
    HWND watchdog = FindWindowW(kWatchdogWindowClass, kWatchdogWindowTitle);
    if (watchdog == nullptr) return false;
    COPYDATASTRUCT data{};
    data.dwData = code;
    data.cbData = static_cast<DWORD>(flattenedText.size());
    data.lpData = const_cast<char*>(flattenedText.data());  // the receiver only reads it
    DWORD_PTR reply = 0;
    // Bounded and abandoned if hung: a stuck watchdog costs one line, never the program.
    (void)SendMessageTimeoutW(watchdog, WM_COPYDATA, reinterpret_cast<WPARAM>(GetDesktopWindow()),
                              reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                              kWatchdogSendTimeoutMs, &reply);
    return true;
}
