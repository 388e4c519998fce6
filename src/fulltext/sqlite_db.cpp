/*
 * Wraps an SQLite connection, its statements and its transactions, releasing each in a destructor
 * and turning failures into Error. Statement and both transaction classes keep a reference to
 * their SqliteDb and must not be used after it is gone. Failures on an open connection go through
 * SqliteDb::fail, which records damage in the DamageLog, if one was given, before it throws. A
 * statement is bound, stepped until step() returns false, and reset before it is bound again.
 */
#include "fulltext/sqlite_db.h"

#include "platform/error.h"

#include <algorithm>
#include <mutex>

#include <sqlite3.h>

namespace dsl::detail {

namespace {

// Another process (the CLI beside the window) may hold the write lock for one batch.
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

void prepareSqlite()
{
    // sqlite3_config is not thread-safe, and connections may be opened on several threads at once;
    // the others wait here until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLite counts every allocation under one process-wide mutex; the shards' writers, a
        // thread each, would queue on it. Refused (and harmless) once SQLite is in use.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

bool isDamageCode(int code)
{
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void DamageLog::note(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end()) {
        m_paths.push_back(path);
    }
}

std::vector<std::string> DamageLog::take()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    // Swapping under the lock means that a path noted by another thread at this moment lands
    // either in this batch or in the next, and is not lost.
    paths.swap(m_paths);
    return paths;
}

SqliteDb::SqliteDb(const std::string& path, bool readOnly, DamageLog* damage)
    : m_path(path)
    , m_damage(damage)
{
    prepareSqlite();
    const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX leaves out the connection's own lock, so it and its statements must not be used by
    // two threads at once. SQLite reads the content only at first use; a damaged file often opens
    // without error and fails in a later call.
    if (const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        rc != SQLITE_OK) {
        noteDamage(rc);
        // Copied before the close, because the text belongs to the handle. A failed open usually
        // still yields a handle, which has to be closed here, as no destructor runs after a
        // throwing constructor.
        const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "kein Speicher";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error("Der Volltextindex " + path + " lässt sich nicht öffnen: " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteDb::~SqliteDb()
{
    sqlite3_close_v2(m_db);
}

void SqliteDb::exec(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(sql);
    }
}

bool SqliteDb::noteDamage(int code) const
{
    if (!isDamageCode(code)) {
        return false;
    }
    if (m_damage != nullptr) {
        m_damage->note(m_path);
    }
    return true;
}

void SqliteDb::leaveLogOnClose()
{
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
}

void SqliteDb::fail(const char* what) const
{
    // Noted before the throw, so that whoever catches the Error already finds the path in the log.
    // Code and message both describe the connection's latest failed call.
    noteDamage(sqlite3_extended_errcode(m_db));
    throw Error("Fehler im Volltextindex " + m_path + " (" + what + "): " + sqlite3_errmsg(m_db));
}

Statement::Statement(SqliteDb& db, const char* sql)
    : m_db(db)
{
    // A failed prepare leaves m_stmt null, so nothing needs finalizing when the constructor
    // throws.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        db.fail(sql);
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    // A zero-length blob must still be a blob, not NULL: "" is a valid (if odd) text.
    static const char kEmpty = 0;
    const char* data = bytes.empty() ? &kEmpty : bytes.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before
    // step().
    if (sqlite3_bind_blob64(m_stmt, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        m_db.fail("bind");
    }
    return *this;
}

Statement& Statement::bindText(int index, std::string_view text)
{
    if (sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK) {
        m_db.fail("bind");
    }
    return *this;
}

Statement& Statement::bindInt(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) {
        m_db.fail("bind");
    }
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // An interruption looks like the end of the rows; a caller that needs all of them must ask
    // interrupted() afterwards.
    if (rc == SQLITE_INTERRUPT) {
        m_interrupted = true;
        return false;
    }
    m_db.fail(sqlite3_sql(m_stmt));
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bound values; cleared, a parameter that is not bound again reads as
    // NULL.
    sqlite3_clear_bindings(m_stmt);
    m_interrupted = false;
}

std::int64_t Statement::columnInt(int index) const
{
    return sqlite3_column_int64(m_stmt, index);
}

double Statement::columnDouble(int index) const
{
    return sqlite3_column_double(m_stmt, index);
}

std::string Statement::columnBytes(int index) const
{
    return std::string(columnView(index));
}

std::string_view Statement::columnView(int index) const
{
    // The view points into SQLite's memory and holds only until the next step, reset or finalize;
    // columnBytes makes a copy that lasts. NULL and a zero-length value both come back as an empty
    // view.
    const void* data = sqlite3_column_blob(m_stmt, index);
    const int size = sqlite3_column_bytes(m_stmt, index);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

ReadTransaction::ReadTransaction(SqliteDb& db)
    : m_db(db)
{
    // A plain BEGIN takes no lock yet: the state that the reads share is fixed by the first of
    // them.
    m_db.exec("BEGIN");
}

ReadTransaction::~ReadTransaction()
{
    // Ends the read; a read-only transaction has nothing to lose.
    sqlite3_exec(m_db.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

Transaction::Transaction(SqliteDb& db)
    : m_db(db)
{
    // IMMEDIATE claims the write lock at once, waiting up to kBusyTimeoutMs, instead of failing at
    // the first write after work has been done.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (m_open) {
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Reached only if COMMIT succeeded; when exec throws, m_open stays true and the destructor
    // rolls back.
    m_open = false;
}

}  // namespace dsl::detail
