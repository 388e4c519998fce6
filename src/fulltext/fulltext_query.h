#pragma once

// The fourth source of the search field: pages whose text holds what was typed.
//
// The typed text is split at blanks into words; every word must occur on the page as it stands
// (a literal substring, ASCII case ignored: "317" finds "LM317T"), in any order. Nothing in it
// is query syntax: '"', '*', '-', ':', parentheses, NEAR, AND, OR, NOT are characters. Words of
// three characters or more go to FTS5 as quoted trigram phrases; shorter words are checked on
// the pages found. A text without a word of three characters gives no lines.
// Hits are ranked by bm25, then by path and page; at most `limit` of them. The score is FTS5's
// bm25 over the whole index: its statistics (pages and tokens from each shard's shard_totals,
// pages per phrase counted) are summed over the shards first, so a page scores the same whatever
// shard it is in and however many there are.
//
// Example: 'rail-to-rail "LM"' becomes the FTS5 query '"rail-to-rail" """lm"""' and finds a
// page holding both 'Rail-to-Rail' and '"LM"'.

#include "fulltext/fulltext_db.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dsl {

struct FulltextHit
{
    std::string path;  // the PDF, as in FileList
    int page = 0;      // from 1
    // Text around the first hit, blanks and line breaks collapsed to one blank, with "…" where it
    // is cut; UTF-8.
    std::string snippet;
    std::size_t hitStart = 0;  // byte offset of the hit in `snippet`
    std::size_t hitLength = 0;
};

struct FulltextTerms
{
    std::string match;                    // the FTS5 MATCH expression; empty: no lines
    std::vector<std::string> longWords;   // lowered UTF-8, three characters or more
    std::vector<std::string> shortWords;  // lowered UTF-8, checked on the page text
};

// The terms of the typed `text` (bytes read by the one text rule).
FulltextTerms fulltextTerms(const std::string& text);

// Text around the first occurrence of `word` (lowered) in `pageText`; see FulltextHit.
FulltextHit makeSnippet(const std::string& pageText, const std::string& word);

// What a search found of the index.
enum class FulltextIndexState {
    Missing,     // none yet, or not every shard yet: no lines
    Ready,       // whole and sound
    Damaged,     // SQLite found it damaged: no lines until an update has set it aside
    Rebuilding,  // made anew after damage, the update not yet at its end: the lines of what is in
};

// The notice for Damaged and Rebuilding, in German; empty for the others.
std::string fulltextStateMessage(FulltextIndexState state);

class FulltextQuery
{
public:
    // The index at `dbPath`; it need not exist yet (the search then gives no lines until it does).
    // Before each search the open index is compared with the one at the path: a shard file that
    // was deleted or replaced (set aside after damage, made anew) or a new generation (the index
    // made anew in place, rebuilt after damage) has it opened again, so that a deleted index
    // gives no lines until one is made again, and then that one's. The comparison costs a stat
    // per shard and one lookup in the first shard's meta table.
    explicit FulltextQuery(std::string dbPath);
    ~FulltextQuery();
    FulltextQuery(const FulltextQuery&) = delete;
    FulltextQuery& operator=(const FulltextQuery&) = delete;

    // The hits for `text`; std::nullopt when `cancelled` returned true while the query ran (it
    // is asked every few thousand steps of SQLite, from this thread). A damaged index gives no
    // hits and state() Damaged. Throws Error when the index cannot be read for another reason.
    std::optional<std::vector<FulltextHit>>
    search(const std::string& text, std::size_t limit, const std::function<bool()>& cancelled = {});

    // True once the index exists and could be opened.
    bool available();

    // What the last search() or available() found.
    FulltextIndexState state() const { return m_state; }

private:
    std::optional<std::vector<FulltextHit>>
    searchShards(const FulltextTerms& terms, std::size_t limit, const std::function<bool()>& cancelled);
    // True while the open shards are the index at the path (see the constructor); updates
    // m_rebuilding then. Throws Error.
    bool current();
    void close();

    std::string m_path;
    std::unique_ptr<detail::DamageLog> m_damage;  // of the open shards' connections
    std::vector<std::unique_ptr<detail::SqliteDb>> m_shards;
    // Valid while m_shards is not empty: what it was opened as.
    std::vector<FulltextFileId> m_files;
    std::string m_generation;
    bool m_rebuilding = false;  // as the first shard said at the last look
    FulltextIndexState m_state = FulltextIndexState::Missing;
};

// The number of lines of the fourth source, as the other three have.
inline constexpr std::size_t kFulltextLines = 31;

}  // namespace dsl
