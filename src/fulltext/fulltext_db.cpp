#include "fulltext/fulltext_db.h"

#include "fulltext/fulltext_update.h"
#include "fulltext/shard_totals.h"
#include "fulltext/sqlite_db.h"
#include "platform/error.h"
#include "platform/fs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

namespace {

// Bumped whenever the tables change in a way an older program cannot read; an index of another
// version is rebuilt from scratch. Columns and tables that older programs do not know of are
// added in place instead (addRetryColumns, fillShardTotals), so their indexes keep their text.
constexpr const char* kSchemaVersion = "2";
constexpr const char* kProgramFolder = "datenblatt";
constexpr const char* kDatabaseName = "fulltext.sqlite";
// The readable part of the folder name; the hash alone tells libraries apart.
constexpr std::size_t kMaxNameBytes = 40;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS files(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    pages INTEGER NOT NULL,
    state TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    tried INTEGER NOT NULL DEFAULT 0);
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

// A value of the meta table; empty when the table or the key is missing. Throws Error when the
// file is damaged: such a file is no "other layout" to be emptied in place.
std::string metaValue(detail::SqliteDb& db, const char* key)
{
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    int rc = sqlite3_prepare_v2(db.handle(), "SELECT value FROM meta WHERE key = ?1", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key, -1, SQLITE_STATIC);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE && detail::isDamageCode(rc)) {
        db.fail("meta");
    }
    return value;
}

void setMetaValue(detail::SqliteDb& db, const char* key, const std::string& value)
{
    detail::Statement meta(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    meta.bindText(1, key).bindText(2, value);
    meta.step();
}

// A value no earlier index had: 64 random bits.
std::string newGeneration()
{
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(bits));
    return text.data();
}

// The shard count the first shard records; 0 for a new index, one of another layout, or a
// count that cannot be used.
std::size_t recordedShards(detail::SqliteDb& first)
{
    if (metaValue(first, "schema") != kSchemaVersion) {
        return 0;
    }
    const std::string value = metaValue(first, "shards");
    if (value.size() != 1 || value[0] < '1' || value[0] > '0' + static_cast<int>(kMaxFulltextShards)) {
        return 0;
    }
    return static_cast<std::size_t>(value[0] - '0');
}

void removeFileAndJournals(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        ::unlink((path + suffix).c_str());
    }
}

bool hasColumn(detail::SqliteDb& db, const char* table, std::string_view column)
{
    detail::Statement info(db, "SELECT name FROM pragma_table_info(?1)");
    info.bindText(1, table);
    while (info.step()) {
        if (info.columnView(0) == column) {
            return true;
        }
    }
    return false;
}

// The retry columns for an index made before them, in the caller's transaction. Its crashes and
// time-outs were never to be tried again; now they count as one attempt, due at once.
void addRetryColumns(detail::SqliteDb& db)
{
    if (hasColumn(db, "files", "attempts")) {
        return;
    }
    db.exec("ALTER TABLE files ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE files ADD COLUMN tried INTEGER NOT NULL DEFAULT 0");
    db.exec("UPDATE files SET attempts = 1 WHERE state IN ('crashed', 'timeout')");
}

void setMetaValueIfNew(detail::SqliteDb& db, const char* key, const std::string& value)
{
    // An update of an index that is as it should be writes nothing here, so it has no commit to
    // make before its first file.
    if (metaValue(db, key) != value) {
        setMetaValue(db, key, value);
    }
}

// Readies an open shard for writing: WAL, and the tables of this layout, emptied first when
// `empty` or when it holds another layout. The first shard (`shardCount` > 0) records the count
// and the generation, new when it was emptied. One transaction, so that a reader sees the shard
// as it was or as it is now, never without its tables or with the count of one index and the
// generation of another.
void prepareShardForWriting(detail::SqliteDb& db, bool empty, std::size_t shardCount)
{
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    detail::Transaction tx(db);
    const bool emptied = empty || metaValue(db, "schema") != kSchemaVersion;
    if (emptied) {
        db.exec("DROP TABLE IF EXISTS pages_fts; DROP TABLE IF EXISTS pages; DROP TABLE IF EXISTS files; "
                "DROP TABLE IF EXISTS meta; DROP TABLE IF EXISTS shard_totals");
    }
    db.exec(kSchema);
    if (emptied) {
        detail::createShardTotals(db, detail::ShardTotals{});
    } else {
        addRetryColumns(db);
    }
    setMetaValueIfNew(db, "schema", kSchemaVersion);
    if (shardCount > 0) {
        setMetaValueIfNew(db, "shards", std::to_string(shardCount));
        if (emptied || metaValue(db, "generation").empty()) {
            setMetaValue(db, "generation", newGeneration());
        }
    }
    tx.commit();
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

void createFulltextFolder(const std::string& path)
{
    makeFolders(path.substr(0, path.rfind('/')));
}

void checkFulltextSupport()
{
    detail::prepareSqlite();
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(":memory:", &db) == SQLITE_OK
        && sqlite3_exec(
               db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram')", nullptr, nullptr, nullptr)
               == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        throw Error(std::string("Die Volltextsuche braucht SQLite mit FTS5 und dem Trigram-Tokenizer; die "
                                "installierte SQLite-Bibliothek (Version ")
                    + sqlite3_libversion() + ") hat sie nicht");
    }
}

std::string fulltextShardPath(const std::string& path, std::size_t shard)
{
    if (shard == 0) {
        return path;
    }
    const std::string_view ext = ".sqlite";
    // Appended rather than `"-" + to_string(…)`, for which GCC 12 at -O2 and above warns of an
    // overlapping copy that cannot happen.
    std::string number(1, '-');
    number += std::to_string(shard);
    if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) {
        return path.substr(0, path.size() - ext.size()) + number + std::string(ext);
    }
    return path + number;
}

std::size_t fulltextShardOf(std::string_view pdfPath, std::size_t shards)
{
    return shards <= 1 ? 0 : static_cast<std::size_t>(fnv1a(pdfPath) % shards);
}

std::size_t defaultFulltextShards()
{
    // Extracting a datasheet costs about four times what FTS5 needs to index it, so one writer
    // keeps up with three or four extracting processors.
    const unsigned cpus = availableProcessors();
    return std::clamp<std::size_t>((cpus + 2) / 3, 1, kMaxFulltextShards);
}

FulltextShards
openFulltextForWriting(const std::string& path, std::size_t shardsIfNew, detail::DamageLog* damage)
{
    checkFulltextSupport();
    createFulltextFolder(path);
    FulltextShards shards;
    shards.push_back(std::make_unique<detail::SqliteDb>(path, /*readOnly=*/false, damage));
    std::size_t count = recordedShards(*shards.front());
    const bool fresh = count == 0;
    if (fresh) {
        // A new index, or one of another layout: every shard file starts empty, and those of an
        // earlier, larger count go.
        count = std::clamp<std::size_t>(
            shardsIfNew == 0 ? defaultFulltextShards() : shardsIfNew, 1, kMaxFulltextShards);
        for (std::size_t i = 1; i <= kMaxFulltextShards; ++i) {
            removeFileAndJournals(fulltextShardPath(path, i));
        }
    }
    prepareShardForWriting(*shards.front(), fresh, count);
    for (std::size_t i = 1; i < count; ++i) {
        shards.push_back(
            std::make_unique<detail::SqliteDb>(fulltextShardPath(path, i), /*readOnly=*/false, damage));
        prepareShardForWriting(*shards.back(), fresh, /*shardCount=*/0);
    }
    return shards;
}

std::optional<FulltextFileId> fulltextFileId(const std::string& path)
{
    struct stat st
    {};

    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FulltextFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FulltextMarks fulltextMarks(detail::SqliteDb& first)
{
    FulltextMarks marks;
    detail::Statement meta(first, "SELECT key, value FROM meta WHERE key IN ('generation', 'rebuild')");
    while (meta.step()) {
        if (meta.columnView(0) == "generation") {
            marks.generation = meta.columnBytes(1);
        } else {
            marks.rebuilding = !meta.columnView(1).empty();
        }
    }
    return marks;
}

FulltextForReading openFulltextForReading(const std::string& path, detail::DamageLog* damage)
{
    FulltextForReading index;
    std::optional<FulltextFileId> file = fulltextFileId(path);
    if (!file) {
        return index;
    }
    checkFulltextSupport();
    // Read-write without create: a reader of a WAL database needs to write its shared-memory file.
    auto first = std::make_unique<detail::SqliteDb>(path, /*readOnly=*/false, damage);
    std::size_t count = 0;
    {
        // The count and the generation of one state: an index made anew in place between the
        // two would otherwise be read with the other's shard count for good.
        const detail::ReadTransaction read(*first);
        count = recordedShards(*first);
        if (count == 0) {
            return index;
        }
        index.marks = fulltextMarks(*first);
    }
    index.shards.push_back(std::move(first));
    index.files.push_back(*file);
    for (std::size_t i = 1; i < count; ++i) {
        const std::string shardPath = fulltextShardPath(path, i);
        file = fulltextFileId(shardPath);
        if (!file) {
            return {};
        }
        index.shards.push_back(std::make_unique<detail::SqliteDb>(shardPath, /*readOnly=*/false, damage));
        index.files.push_back(*file);
        if (metaValue(*index.shards.back(), "schema") != kSchemaVersion) {
            return {};
        }
    }
    return index;
}

std::vector<std::string> setFulltextShardsAside(const std::vector<std::string>& shardPaths)
{
    std::vector<std::string> names;
    for (const std::string& path : shardPaths) {
        const std::string aside = path + kDamagedSuffix;
        // The journals first, so that a stop half-way leaves no journal beside a new shard that
        // SQLite would play into it.
        for (const char* suffix : {"-wal", "-journal", ""}) {
            const std::string from = path + suffix;
            const std::string to = aside + suffix;
            if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
                const int err = errno;
                std::string message = "Der beschädigte Volltextindex " + from;
                message += " lässt sich nicht nach " + to;
                message += " umbenennen: " + fileErrorMessage(err);
                throw Error(message);
            }
        }
        ::unlink((path + "-shm").c_str());
        names.push_back(aside);
    }
    return names;
}

bool fulltextRebuildMarked(detail::SqliteDb& first)
{
    return !metaValue(first, "rebuild").empty();
}

void markFulltextRebuild(detail::SqliteDb& first, bool rebuilding)
{
    if (rebuilding) {
        detail::Transaction tx(first);
        setMetaValue(first, "rebuild", "1");
        setMetaValue(first, "generation", newGeneration());
        tx.commit();
    } else if (fulltextRebuildMarked(first)) {
        detail::Statement clear(first, "DELETE FROM meta WHERE key = 'rebuild'");
        clear.step();
    }
}

}  // namespace dsl
