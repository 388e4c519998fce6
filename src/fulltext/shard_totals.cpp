/*
 * Counts the tokens of page texts through FTS5's tokenizer interface and keeps the sums in a table
 * of one row. For a shard without that table, fillShardTotals has shardTotalsFromData run each
 * page through a TokenCounter and gives the sums to createShardTotals, within one transaction.
 * Once the row exists, ShardTotalsAdder applies differences to it and readShardTotals fetches it.
 * An empty optional means that there are no usable totals, never that they are zero.
 */
#include "fulltext/shard_totals.h"

#include "platform/error.h"
#include "platform/text.h"

#include <array>

#include <sqlite3.h>

namespace dsl::detail {

namespace {

// The tokenizer and its options as pages_fts is declared with them (fulltext_db.cpp).
constexpr const char* kTokenizerName = "trigram";
// An option's name and its value are separate arguments. With this one the tokenizer keeps upper
// and lower case apart, so text must be lowered before it is counted.
constexpr std::array<const char*, 2> kTokenizerOptions{"case_sensitive", "1"};

int countToken(void* context, int flags, const char* /*token*/, int /*bytes*/, int /*start*/, int /*end*/)
{
    // FTS5's own count: a token at the position of the one before does not add to the length,
    // unless it is the first.
    auto* tokens = static_cast<std::int64_t*>(context);
    if ((flags & FTS5_TOKEN_COLOCATED) == 0 || *tokens == 0) {
        ++*tokens;
    }
    // Another code would make xTokenize stop before the end of the text.
    return SQLITE_OK;
}

}  // namespace

fts5_api* fts5Of(SqliteDb& db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        // The SQL function fts5() writes the interface's address through this pointer and returns
        // nothing of use as a row. It does so only if the type string matches exactly; otherwise
        // `api` stays null and is caught below.
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (api == nullptr) {
        db.fail("fts5_api");
    }
    return api;
}

// Defined here so that the header needs no sqlite3.h. `calls` is filled by FTS5's lookup and
// `instance` is created through it, so the same table must also delete it.
struct TokenCounter::Tokenizer
{
    fts5_tokenizer calls{};
    Fts5Tokenizer* instance = nullptr;
};

TokenCounter::TokenCounter(SqliteDb& db)
    : m_tokenizer(std::make_unique<Tokenizer>())
{
    fts5_api* api = fts5Of(db);
    void* userData = nullptr;
    // The options are only read; FTS5's interface is older than const.
    auto options = kTokenizerOptions;
    // The order matters: xCreate can be called only after xFindTokenizer has filled in `calls`.
    if (api->xFindTokenizer(api, kTokenizerName, &userData, &m_tokenizer->calls) != SQLITE_OK
        || m_tokenizer->calls.xCreate(
               userData, options.data(), static_cast<int>(options.size()), &m_tokenizer->instance)
               != SQLITE_OK) {
        m_tokenizer->instance = nullptr;
        throw Error("Der Volltextindex " + db.path() + " braucht den Trigram-Tokenizer von SQLite");
    }
}

TokenCounter::~TokenCounter()
{
    if (m_tokenizer->instance != nullptr) {
        m_tokenizer->calls.xDelete(m_tokenizer->instance);
    }
}

std::int64_t TokenCounter::count(std::string_view body) const
{
    // countToken adds to this through the context pointer. "abcd" gives "abc" and "bcd", so 2; a
    // text of fewer than three characters has no trigram and gives 0.
    std::int64_t tokens = 0;
    // A page is far below 2 GB (the worker caps its output); FTS5 takes the length as an int.
    m_tokenizer->calls.xTokenize(m_tokenizer->instance,
                                 &tokens,
                                 FTS5_TOKENIZE_DOCUMENT,
                                 body.data(),
                                 static_cast<int>(body.size()),
                                 countToken);
    return tokens;
}

bool hasShardTotals(SqliteDb& db)
{
    Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'shard_totals'");
    return table.step();
}

void createShardTotals(SqliteDb& db, const ShardTotals& totals)
{
    // The CHECK on the primary key admits a single row, which is why the adder's UPDATE and the
    // reader's SELECT need no WHERE.
    db.exec("CREATE TABLE shard_totals(id INTEGER PRIMARY KEY CHECK (id = 1), pages INTEGER NOT NULL, "
            "tokens INTEGER NOT NULL)");
    Statement insert(db, "INSERT INTO shard_totals(id, pages, tokens) VALUES(1, ?1, ?2)");
    insert.bindInt(1, totals.pages).bindInt(2, totals.tokens);
    insert.step();
}

std::optional<ShardTotals> readShardTotals(SqliteDb& db)
{
    sqlite3_stmt* stmt = nullptr;
    // Prepared by hand because Statement's constructor would throw for a missing table, which is
    // an expected case here.
    if (sqlite3_prepare_v2(db.handle(), "SELECT pages, tokens FROM shard_totals", -1, &stmt, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(stmt);
        // A missing table is an index of an older program; anything else is an error.
        if (!hasShardTotals(db)) {
            return std::nullopt;
        }
        db.fail("shard_totals");
    }
    const int rc = sqlite3_step(stmt);
    ShardTotals totals;
    if (rc == SQLITE_ROW) {
        totals.pages = sqlite3_column_int64(stmt, 0);
        totals.tokens = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    // SQLITE_DONE, a table without its row, is accepted and leaves both totals at zero.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        db.fail("shard_totals");
    }
    return totals;
}

std::optional<ShardTotals> shardTotalsFromData(SqliteDb& db, const std::function<bool()>& stopped)
{
    const TokenCounter counter(db);
    Statement pages(db, "SELECT text FROM pages");
    ShardTotals totals;
    for (;;) {
        if (stopped && stopped()) {
            return std::nullopt;
        }
        if (!pages.step()) {
            break;
        }
        ++totals.pages;
        // The column view is used up within this pass, since the next step() invalidates it.
        totals.tokens += counter.count(toLowerAscii(pages.columnView(0)));
    }
    // step() also returns false when interrupted; without this check a partial count would pass
    // for the whole.
    if (pages.interrupted()) {
        return std::nullopt;
    }
    return totals;
}

bool fillShardTotals(SqliteDb& db, const std::function<bool()>& stopped)
{
    // Takes the write lock before counting, so no other connection can change pages between the
    // count and the new table. Returning without commit() rolls back.
    Transaction tx(db);
    const std::optional<ShardTotals> totals = shardTotalsFromData(db, stopped);
    if (!totals) {
        return false;
    }
    createShardTotals(db, *totals);
    tx.commit();
    return true;
}

ShardTotalsAdder::ShardTotalsAdder(SqliteDb& db)
    : m_update(db, "UPDATE shard_totals SET pages = pages + ?1, tokens = tokens + ?2")
{}

// A page whose text shrinks from 120 to 90 tokens, for instance, is a delta of 0 pages and -30
// tokens.
void ShardTotalsAdder::add(const ShardTotals& delta)
{
    if (delta.pages == 0 && delta.tokens == 0) {
        return;
    }
    m_update.bindInt(1, delta.pages).bindInt(2, delta.tokens);
    m_update.step();
    m_update.reset();
}

}  // namespace dsl::detail
