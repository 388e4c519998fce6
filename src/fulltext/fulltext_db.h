#pragma once

// Where a library's full-text index lives and what it holds.
//
// One SQLite database per library, in the user's cache folder, never inside the library (it
// may be a share that others read): $XDG_CACHE_HOME/datenblatt/<name>-<hash>/fulltext.sqlite,
// where <hash> is the FNV-1a hash of the library folder's real path and <name> its last
// component reduced to plain characters, e.g. ~/.cache/datenblatt/Datenblaetter-3f2a…/.
//
// Tables: files (path, size, mtime in ns, page count, state tag), pages (file, page from 1, the
// page's text as poppler gave it) and pages_fts, a contentless FTS5 table with the trigram
// tokenizer over the ASCII-lowered page text (same byte positions as the text itself), rowid =
// pages.id. WAL mode, so the window reads while an indexer writes.

#include <memory>
#include <string>

namespace dsl {

namespace detail {
class SqliteDb;
}  // namespace detail

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty when neither is set.
std::string defaultCacheHome();

// The index file of the library in `appDir` under `cacheHome` (see above). Throws Error when
// `cacheHome` is empty.
std::string fulltextDatabasePath(const std::string& appDir, const std::string& cacheHome);

// Throws Error with a German message unless this SQLite has FTS5 and its trigram tokenizer.
void checkFulltextSupport();

// Opens the index at `path` for writing, creating its folder (0700) and the tables as needed;
// an index of another layout is emptied (it is a cache). Throws Error.
std::unique_ptr<detail::SqliteDb> openFulltextForWriting(const std::string& path);

// Opens an existing index for reading; nullptr when there is none yet or it has another
// layout. Throws Error when the file exists but cannot be opened.
std::unique_ptr<detail::SqliteDb> openFulltextForReading(const std::string& path);

}  // namespace dsl
