#pragma once

// A thin owner of an SQLite connection and its prepared statements. Every value goes in through
// a bound parameter; no SQL text is ever built from data.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dsl::detail {

// Settings that SQLite takes only before its first use in the process; called by SqliteDb and by
// whoever opens a connection of their own, before it does.
void prepareSqlite();

// True for SQLite's result codes that say the file itself is damaged (SQLITE_CORRUPT and its
// extended codes, SQLITE_NOTADB), as opposed to a full disk, a lock or a missing table.
bool isDamageCode(int code);

// The files whose connections met damage, collected across the threads of one update or query,
// so that the caller can set exactly those aside after the Error reached it.
class DamageLog
{
public:
    void note(const std::string& path);
    // The paths noted so far, each once, in the order they were first noted; the log is emptied.
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;  // under m_mutex
};

class SqliteDb
{
public:
    // Opens (and creates, unless readOnly) the database file. Throws Error naming `path`. Damage
    // met later on this connection is noted in `damage` (when given) before the Error is thrown.
    SqliteDb(const std::string& path, bool readOnly, DamageLog* damage = nullptr);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* handle() const { return m_db; }

    const std::string& path() const { return m_path; }

    // Runs SQL without parameters (schema, pragmas, transactions). Throws Error.
    void exec(const char* sql);

    // The German error for a failed call, with SQLite's own message.
    [[noreturn]] void fail(const char* what) const;

    // Notes the file as damaged when `code`, the result of a call on this connection that its
    // caller handles itself, says so; true then.
    bool noteDamage(int code) const;

    // Leaves the write-ahead log to the next connection instead of copying it into the database
    // (and syncing both) when this one closes as the file's last: tens of milliseconds after a
    // run that wrote much, which a stopped run need not wait for.
    void leaveLogOnClose();

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
    DamageLog* m_damage = nullptr;
};

class Statement
{
public:
    Statement(SqliteDb& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite.
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindText(int index, std::string_view text);
    Statement& bindInt(int index, std::int64_t value);

    // True while there is a row; false at the end. Throws Error on failure; returns false and
    // sets interrupted() when a progress handler or sqlite3_interrupt stopped it.
    bool step();

    bool interrupted() const { return m_interrupted; }

    // Resets for the next run and clears the bindings.
    void reset();

    std::int64_t columnInt(int index) const;
    double columnDouble(int index) const;
    std::string columnBytes(int index) const;
    std::string_view columnView(int index) const;

private:
    SqliteDb& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_interrupted = false;
};

// BEGIN … COMMIT around reads, so that they see one state of the file while a writer commits.
class ReadTransaction
{
public:
    explicit ReadTransaction(SqliteDb& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqliteDb& m_db;
};

// BEGIN IMMEDIATE … COMMIT; rolled back when left by an exception.
class Transaction
{
public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    SqliteDb& m_db;
    bool m_open = true;
};

}  // namespace dsl::detail
