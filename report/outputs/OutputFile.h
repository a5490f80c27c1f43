// One file the report writes: opened before anything is read, so a path that cannot be
// written fails at once; written byte for byte (text may hold NUL bytes); closed with its
// errors. A replacing file is written beside its path and renamed over it when finished, so
// a reader never finds half a file, and a run that fails leaves the old one in place.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "-" is standard output. A replacing file is written beside its path, where the temporaries
    // that runs killed before left are removed first; a path that is not a file (a device, a
    // pipe) is written to as it is. Returns false, with the reason in Problem(), when it cannot.
    bool Open(const std::string& path, bool replacing = false);
    bool IsOpen() const { return file != nullptr; }
    void Write(const std::string& text);
    // Flushes and closes; toDisk waits until the bytes are on the disk. A replacing file waits
    // beside its path for Finish or Abandon. False when anything written was lost.
    bool Close(bool toDisk = false);
    // Closes, and renames a replacing file over its path. False when anything written was lost;
    // Problem() then says what.
    bool Finish(bool toDisk = false);
    // Closes without a trace: a replacing file leaves the file it would replace as it was.
    void Abandon();
    bool Replaces() const { return !written.empty() && written != path; }
    const std::string& Problem() const { return problem; }

private:
    void Fail(const std::string& what);

    std::FILE* file = nullptr;
    std::string path;     // as named
    std::string written;  // where the bytes go: the path, or the temporary beside it
    bool failed = false;
    std::string problem;
};

// Flushes the file's bytes through to the disk: a power cut after it loses none of them.
bool FlushToDisk(std::FILE* file);

// A name beside path that no other run uses at the same time, for a file to be renamed over it.
std::string TemporaryBeside(const std::string& path);

// Whether name is one TemporaryBeside gives for base (the name of a path, without its folder),
// with what a database adds beside its file ("-journal"), and which process made it.
bool IsTemporaryOf(const std::string& base, const std::string& name, long long& process);

// Removes the temporaries beside path that runs no longer alive left (killed before they could
// rename or remove them), never one of a run still going: a run whose process is alive, or that
// holds its file. Returns how many it removed.
int RemoveLeftTemporaries(const std::string& path);

// Renames from over to, trying again for up to a second while the system refuses (a reader,
// such as a metrics exporter, may hold the file on Windows); then flushes the folder, so that
// a power cut cannot bring the old file back. False, with why, when it could not.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& why);
