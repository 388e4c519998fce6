#pragma once

// Where a library's full-text index lives and what it holds.
//
// One index per library, in the user's cache folder, never inside the library (it may be a
// share that others read): $XDG_CACHE_HOME/datenblatt/<name>-<hash>/fulltext.sqlite, where
// <hash> is the FNV-1a hash of the library folder's real path and <name> its last component
// reduced to plain characters, e.g. ~/.cache/datenblatt/Datenblaetter-3f2a…/.
//
// The index is cut into shards, SQLite files of the same tables beside each other
// (fulltext.sqlite, fulltext-1.sqlite, …), each holding the PDFs whose path hashes to it: FTS5
// builds its index on one writer per file, and one writer cannot keep up with the extraction
// on many cores. The number of shards is fixed when the index is made and kept in the first
// shard's meta table; the ranking uses the statistics of all shards together (fulltext_query.h),
// so it does not depend on it.
//
// Tables: files (path, size, mtime in ns, page count, state tag, attempts and the time of the
// last one for a file to be tried again; see fulltext_update.h), pages (file, page from 1, the
// page's text as poppler gave it) and pages_fts, a contentless FTS5 table with the trigram
// tokenizer over the ASCII-lowered page text (same byte positions as the text itself), rowid =
// pages.id. WAL mode, so the window reads while an indexer writes.
//
// shard_totals holds the shard's pages and tokens for the ranking (shard_totals.h).
//
// A shard that SQLite finds damaged (SQLITE_CORRUPT, SQLITE_NOTADB) is renamed to
// "<file>.beschaedigt" (its journals alike, so it can still be looked at) and made anew; until
// the update that does so has run to its end, the first shard's meta table holds the key
// "rebuild", by which a reader tells a half-built index from a whole one.
//
// The first shard's meta table also holds the index's generation, a random value that changes
// whenever the index is made anew (new, of another layout) or rebuilt after damage. A reader
// keeps the generation and the device and inode of every shard file it opened; when one of them
// differs from what is on disk now, the index it reads is not the one at the path any more
// (rebuilt in place, perhaps with another shard count, or deleted), and it opens the index anew.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

namespace detail {
class DamageLog;
class SqliteDb;
}  // namespace detail

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty when neither is set.
std::string defaultCacheHome();

// The index file of the library in `appDir` under `cacheHome` (see above). Throws Error when
// `cacheHome` is empty.
std::string fulltextDatabasePath(const std::string& appDir, const std::string& cacheHome);

// Creates the folder of the index at `path` and those above it (0700) as needed. Throws Error.
void createFulltextFolder(const std::string& path);

// Throws Error with a German message unless this SQLite has FTS5 and its trigram tokenizer.
void checkFulltextSupport();

using FulltextShards = std::vector<std::unique_ptr<detail::SqliteDb>>;

// The file of shard `shard` of the index at `path`: `path` itself for the first one.
std::string fulltextShardPath(const std::string& path, std::size_t shard);

// The shard that holds the PDF at `pdfPath` among `shards`.
std::size_t fulltextShardOf(std::string_view pdfPath, std::size_t shards);

// Shards for a new index on this machine: about one per three processors, at most
// kMaxFulltextShards.
std::size_t defaultFulltextShards();

inline constexpr std::size_t kMaxFulltextShards = 8;

// Opens the index at `path` for writing, creating its folder (0700), its shards and their tables
// as needed; a new index gets `shardsIfNew` shards (0: defaultFulltextShards()) and a new
// generation, an existing one keeps its own. An index of another layout is emptied (it is a
// cache); one of the same layout from before the retry columns gets them, and one from before
// the generation gets one. A shard from before shard_totals is left without it: the update fills
// it in (fillShardTotals), which reads every page. Throws Error; a shard found damaged, here or
// later on its connection, is noted in `damage` first.
FulltextShards openFulltextForWriting(const std::string& path,
                                      std::size_t shardsIfNew = 0,
                                      detail::DamageLog* damage = nullptr);

// What tells a shard's file from another that has taken its name since.
struct FulltextFileId
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FulltextFileId&) const = default;
};

// The regular file at `path` as it is now; std::nullopt when there is none.
std::optional<FulltextFileId> fulltextFileId(const std::string& path);

// What the first shard says of the whole index.
struct FulltextMarks
{
    // See above; empty in an index of an older program until its next update.
    std::string generation;
    bool rebuilding = false;  // the "rebuild" key (below)
};

// The marks of the index whose first shard is `first`: one lookup in its meta table. Throws
// Error.
FulltextMarks fulltextMarks(detail::SqliteDb& first);

struct FulltextForReading
{
    FulltextShards shards;  // empty: see openFulltextForReading
    // The file of each shard, as it was just before it was opened: a file replaced after that
    // differs from it, so a reader compares the files on disk with these before a query.
    std::vector<FulltextFileId> files;
    FulltextMarks marks;  // read together with the shard count, from one state of the first shard
};

// Opens an existing index for reading, every shard; no shards when there is none yet (or not
// every shard yet) or it has another layout. Throws Error when a file exists but cannot be opened
// or read; damage is noted in `damage` first.
FulltextForReading openFulltextForReading(const std::string& path, detail::DamageLog* damage = nullptr);

// Renames each of the damaged shard files `shardPaths` to "<file>.beschaedigt" (an older one of
// that name is replaced), with its journals; its shared-memory file goes. Returns the new
// names. Throws Error naming the file when one cannot be renamed.
std::vector<std::string> setFulltextShardsAside(const std::vector<std::string>& shardPaths);

// The suffix of a set-aside shard.
inline constexpr const char* kDamagedSuffix = ".beschaedigt";

// The "rebuild" key of the first shard: set by the update that set damaged shards aside, which
// gives the index a new generation too, and taken away by the next update that has dealt with
// every file. Throws Error.
bool fulltextRebuildMarked(detail::SqliteDb& first);
void markFulltextRebuild(detail::SqliteDb& first, bool rebuilding);

}  // namespace dsl
