// The kept count's database handles: one small owner per kind (a connection, a statement), each
// call's result checked and the message of a failure kept, so a run can say why it failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file at path (UTF-8) for reading and writing, or for reading only; create makes
    // it when there is none. Links are never followed. False, with Problem(), when it cannot.
    bool Open(const std::string& path, bool create, bool readOnly = false);
    void Close();
    bool IsOpen() const { return db != nullptr; }
    sqlite3* Get() const { return db; }

    // Runs statements that bind nothing and return no rows. False, with Problem(), on failure.
    bool Run(const char* sql);
    // Keeps the connection's last message, after what, as the problem.
    bool Fail(const std::string& what);
    const std::string& Problem() const { return problem; }
    // The database file is not one, or is damaged: what a run sets aside, never a failure of
    // the disk it reports.
    bool Damaged() const { return damaged; }
    std::int64_t LastRowId() const;
    int Changes() const;

private:
    // Where a link refused the file or its journal: the refusal is said of that path.
    std::string LinkRefused() const;

    sqlite3* db = nullptr;
    std::string path;
    std::string problem;
    bool damaged = false;
};

// One prepared statement, made once and bound for each use.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepare(Database& database, const char* sql);
    // Lets the statement go: a connection closes its file only once its statements are gone.
    void Finalize();

    // Binding and stepping; a failure is kept in the database's problem, and Ok() turns false
    // until Reset.
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view bytes);  // as a blob: names are anybody's bytes
    Statement& BindText(int index, std::string_view text);
    Statement& BindNull(int index);
    Statement& Bind(int index, const std::optional<std::int64_t>& value);
    // The next row (true) or the end (false; Ok() tells an error from the end).
    bool Step();
    // Runs a statement that returns no row.
    bool Run();
    void Reset();
    bool Ok() const { return ok; }

    std::int64_t Int(int column) const;
    std::string Bytes(int column) const;
    bool IsNull(int column) const;

private:
    Database* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool ok = true;
};
