/*
 * Finds, creates and opens the SQLite file that holds a library's full-text index. The path is
 * derived from the library folder and the cache folder, so the same folder leads to the same file
 * on each run. Both ways of opening check that SQLite has the needed tokenizer and compare the
 * schema version kept in the meta table. The writer replaces tables of another version, while the
 * reader treats such a file as no index.
 */
#include "fulltext/fulltext_db.h"

#include "fulltext/sqlite_db.h"
#include "platform/error.h"
#include "platform/fs.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

namespace {

// Bumped whenever the tables change; an index of another version is rebuilt from scratch.
constexpr const char* kSchemaVersion = "1";
constexpr const char* kProgramFolder = "datenblatt";
constexpr const char* kDatabaseName = "fulltext.sqlite";
// The readable part of the folder name; the hash alone tells libraries apart.
constexpr std::size_t kMaxNameBytes = 40;

// Each statement has IF NOT EXISTS, so the script can run on every open for writing. With
// content='' the FTS table keeps only its index and cannot give the body text back.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS files(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    pages INTEGER NOT NULL,
    state TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pages(
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL,
    page INTEGER NOT NULL,
    text BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS pages_by_file ON pages(file_id);
CREATE VIRTUAL TABLE IF NOT EXISTS pages_fts USING fts5(body, content='', tokenize='trigram case_sensitive 1');
)sql";

// 64-bit FNV-1a. The cast matters for bytes from 0x80 up: a signed char would be sign-extended and
// flip the upper bits of h too. A different result would give every library a new index folder.
std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Symbolic links are resolved so that two routes to one folder share an index. If that fails, only
// trailing slashes are cut, and "/" itself stays.
std::string realFolder(const std::string& appDir)
{
    std::array<char, PATH_MAX> buf{};
    if (::realpath(appDir.c_str(), buf.data()) != nullptr) {
        return buf.data();
    }
    std::string folder = appDir;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores: "/srv/Maß 1" gives
// "Ma___1". The root folder has no last part and gives "library".
std::string readableName(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    const std::string_view last = std::string_view(folder).substr(slash == std::string::npos ? 0 : slash + 1);
    std::string name;
    for (const char c : last) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '_' || c == '.';
        if (name.size() < kMaxNameBytes) {
            name += plain ? c : '_';
        }
    }
    return name.empty() ? std::string("library") : name;
}

void makeFolders(const std::string& folder)
{
    // Every level up to the index's own folder, private to this user as cache folders are.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        // For "/a/b" this creates "/a", then "/a/b"; starting at 1 skips the root. The second
        // isDirectory accepts a folder that another process made in between.
        if (pos == folder.size() || folder[pos] == '/') {
            const std::string part = folder.substr(0, pos);
            if (!isDirectory(part) && ::mkdir(part.c_str(), 0700) != 0 && !isDirectory(part)) {
                throw Error("Der Ordner " + part + " für den Volltextindex lässt sich nicht anlegen");
            }
        }
    }
}

// Gives "" for a new database: without a meta table the prepare fails, stmt stays null, and
// finalizing null does nothing.
std::string schemaVersion(detail::SqliteDb& db)
{
    sqlite3_stmt* stmt = nullptr;
    std::string version;
    if (sqlite3_prepare_v2(db.handle(), "SELECT value FROM meta WHERE key = 'schema'", -1, &stmt, nullptr)
            == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        version = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
    return version;
}

}  // namespace

std::string defaultCacheHome()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, since it would depend on the current folder; HOME is
    // tried next.
    if (cache != nullptr && cache[0] == '/') {
        return cache;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        std::string h = home;
        if (h.back() != '/') {
            h += '/';
        }
        return h + ".cache";
    }
    return {};
}

std::string fulltextDatabasePath(const std::string& appDir, const std::string& cacheHome)
{
    if (cacheHome.empty()) {
        throw Error(
            "Für den Volltextindex ist kein Cache-Ordner bekannt (weder XDG_CACHE_HOME noch HOME gesetzt)");
    }
    const std::string folder = realFolder(appDir);
    // Sixteen hex digits, zero-padded, and the closing NUL.
    std::array<char, 17> hash{};
    std::snprintf(hash.data(), hash.size(), "%016llx", static_cast<unsigned long long>(fnv1a(folder)));
    std::string base = cacheHome;
    if (base.back() != '/') {
        base += '/';
    }
    return base + kProgramFolder + '/' + readableName(folder) + '-' + hash.data() + '/' + kDatabaseName;
}

void checkFulltextSupport()
{
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(":memory:", &db) == SQLITE_OK
        && sqlite3_exec(
               db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram')", nullptr, nullptr, nullptr)
               == SQLITE_OK;
    // Closed even when the open failed, because SQLite usually hands out a handle then too.
    sqlite3_close(db);
    if (!ok) {
        throw Error(std::string("Die Volltextsuche braucht SQLite mit FTS5 und dem Trigram-Tokenizer; die "
                                "installierte SQLite-Bibliothek (Version ")
                    + sqlite3_libversion() + ") hat sie nicht");
    }
}

std::unique_ptr<detail::SqliteDb> openFulltextForWriting(const std::string& path)
{
    checkFulltextSupport();
    // SQLite creates a missing database file but not its folders, so these come first.
    makeFolders(std::string(path.substr(0, path.rfind('/'))));
    auto db = std::make_unique<detail::SqliteDb>(path, /*readOnly=*/false);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    const std::string version = schemaVersion(*db);
    // An empty version means there is nothing to replace. meta is dropped last: if the run stops
    // partway, the old version is still readable and the next open repeats the drop.
    if (!version.empty() && version != kSchemaVersion) {
        db->exec("DROP TABLE IF EXISTS pages_fts; DROP TABLE IF EXISTS pages; DROP TABLE IF EXISTS files; "
                 "DROP TABLE IF EXISTS meta");
    }
    db->exec(kSchema);
    detail::Statement meta(*db, "INSERT OR REPLACE INTO meta(key, value) VALUES('schema', ?1)");
    meta.bindText(1, kSchemaVersion);
    meta.step();
    return db;
}

std::unique_ptr<detail::SqliteDb> openFulltextForReading(const std::string& path)
{
    if (!isFile(path)) {
        return nullptr;
    }
    checkFulltextSupport();
    // Read-write without create: a reader of a WAL database needs to write its shared-memory file.
    auto db = std::make_unique<detail::SqliteDb>(path, /*readOnly=*/false);
    // Also covers a file whose version has not been written yet. The caller gets nullptr, as for a
    // missing file, and the tables stay untouched.
    if (schemaVersion(*db) != kSchemaVersion) {
        return nullptr;
    }
    return db;
}

}  // namespace dsl
