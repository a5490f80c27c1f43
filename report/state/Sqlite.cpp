#include "report/state/Sqlite.h"

#include <sqlite3.h>

#include "report/outputs/NoLinkFile.h"
#include "report/state/NoLinkVfs.h"

Database::~Database() {
    Close();
}

std::string Database::LinkRefused() const {
    for (const std::string& file : {path, path + "-journal"}) {
        if (!path.empty() && IsLinkAt(file)) return file + ": is a link: not written through";
    }
    return "";
}

bool Database::Open(const std::string& named, bool create, bool readOnly) {
    Close();
    path = named;
    // NOFOLLOW and the file layer: a link planted at the state's path or its journal's is
    // refused, not written through. NOMUTEX: the connection's owner lets one thread at a time
    // use it, so SQLite need not lock each call.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW |
                      SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, NoLinkVfsName());
    if (result == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        return true;
    }
    problem = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    if ((result & 0xff) == SQLITE_CANTOPEN) {
        const std::string link = LinkRefused();
        if (!link.empty()) problem = link;
    }
    Close();
    return false;
}

void Database::Close() {
    if (db != nullptr) sqlite3_close_v2(db);  // statements still alive free it when they go
    db = nullptr;
}

bool Database::Run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    sqlite3_free(message);
    return Fail("");
}

bool Database::Fail(const std::string& what) {
    const int code = db != nullptr ? sqlite3_errcode(db) & 0xff : SQLITE_ERROR;
    damaged = damaged || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "no database";
    if (code == SQLITE_CANTOPEN || code == SQLITE_IOERR) {
        const std::string link = LinkRefused();
        if (!link.empty()) message = link;
    }
    problem = what.empty() ? message : what + ": " + message;
    return false;
}

std::int64_t Database::LastRowId() const {
    return sqlite3_last_insert_rowid(db);
}

int Database::Changes() const {
    return sqlite3_changes(db);
}

Statement::~Statement() {
    Finalize();
}

void Statement::Finalize() {
    sqlite3_finalize(statement);
    statement = nullptr;
}

bool Statement::Prepare(Database& owner, const char* sql) {
    database = &owner;
    if (sqlite3_prepare_v3(owner.Get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) ==
        SQLITE_OK) {
        return true;
    }
    return owner.Fail("");
}

Statement& Statement::Bind(int index, std::int64_t value) {
    ok = ok && sqlite3_bind_int64(statement, index, value) == SQLITE_OK;
    return *this;
}

Statement& Statement::Bind(int index, std::string_view bytes) {
    // A zero-length blob is still a blob, never NULL.
    ok = ok && sqlite3_bind_blob64(statement, index, bytes.empty() ? "" : bytes.data(),
                                   bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    ok = ok && sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    return *this;
}

Statement& Statement::BindNull(int index) {
    ok = ok && sqlite3_bind_null(statement, index) == SQLITE_OK;
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<std::int64_t>& value) {
    return value ? Bind(index, *value) : BindNull(index);
}

bool Statement::Step() {
    if (!ok) {
        database->Fail("a value could not be bound");
        return false;
    }
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) {
        ok = false;
        database->Fail("");
    }
    return false;
}

bool Statement::Run() {
    Step();
    const bool done = ok;
    Reset();
    return done;
}

void Statement::Reset() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    ok = true;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement, column);
}

std::string Statement::Bytes(int column) const {
    const void* bytes = sqlite3_column_blob(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), length) : std::string();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}
