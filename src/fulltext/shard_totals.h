#pragma once

// The totals of one shard that the ranking works from: its pages and their tokens, in a table of
// our own (shard_totals, one row) that every write of the update keeps current in the same
// transaction as the pages themselves, so that a reader sees totals and pages of one state.
//
// A page's tokens are counted by the tokenizer pages_fts indexes with (trigram), through FTS5's
// public tokenizer interface: the count FTS5 itself keeps for the page (one token per position,
// a colocated token not counted again), so the totals summed over shards are the ones a single
// FTS5 table over all pages would have. Counting costs about a tenth of what indexing the page
// costs FTS5.
//
// An index of a program from before the table has none; the next update fills it in from the
// pages (fillShardTotals, once), and until then a reader counts them itself at every query
// (shardTotalsFromData), which costs it a read of the whole text.

#include "fulltext/sqlite_db.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

struct fts5_api;  // sqlite3.h

namespace dsl::detail {

// FTS5's extension interface of the connection; throws Error (db.fail) when it has none.
fts5_api* fts5Of(SqliteDb& db);

struct ShardTotals
{
    std::int64_t pages = 0;   // rows of pages_fts, equal to those of pages
    std::int64_t tokens = 0;  // their tokens, all together

    bool operator==(const ShardTotals&) const = default;
};

// Counts the tokens of page bodies as pages_fts makes them; one per connection and thread.
class TokenCounter
{
public:
    // Throws Error when this SQLite lacks FTS5's trigram tokenizer.
    explicit TokenCounter(SqliteDb& db);
    ~TokenCounter();
    TokenCounter(const TokenCounter&) = delete;
    TokenCounter& operator=(const TokenCounter&) = delete;

    // The tokens of `body`, the ASCII-lowered page text as it goes into pages_fts.
    std::int64_t count(std::string_view body) const;

private:
    struct Tokenizer;
    std::unique_ptr<Tokenizer> m_tokenizer;
};

// True when the shard has its shard_totals table. Throws Error.
bool hasShardTotals(SqliteDb& db);

// Creates the table holding `totals`, in the caller's transaction. Throws Error.
void createShardTotals(SqliteDb& db, const ShardTotals& totals);

// The shard's totals; std::nullopt when it has no table yet. Throws Error.
std::optional<ShardTotals> readShardTotals(SqliteDb& db);

// Counts the shard's pages and their tokens, reading every page (the cost of reading the whole
// text once). `stopped` is asked before each page (and may be empty); std::nullopt when it
// returned true or a progress handler interrupted the reading. Throws Error.
std::optional<ShardTotals> shardTotalsFromData(SqliteDb& db, const std::function<bool()>& stopped);

// Creates the table of a shard that has none, filled from its pages, in a transaction of its
// own; false, with nothing changed, when `stopped` returned true first. Throws Error.
bool fillShardTotals(SqliteDb& db, const std::function<bool()>& stopped);

// Adds to the totals of one shard that has its table, in the caller's transaction.
class ShardTotalsAdder
{
public:
    // Throws Error when the table is missing.
    explicit ShardTotalsAdder(SqliteDb& db);

    // `delta` may be negative; nothing is written for a zero one. Throws Error.
    void add(const ShardTotals& delta);

private:
    Statement m_update;
};

}  // namespace dsl::detail
