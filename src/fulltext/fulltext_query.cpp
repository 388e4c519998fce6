#include "fulltext/fulltext_query.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/shard_totals.h"
#include "fulltext/sqlite_db.h"
#include "platform/error.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

#include <sqlite3.h>

namespace dsl {

namespace {

// Bytes of context before and after the hit; the window shows about a line's width of it.
constexpr std::size_t kBefore = 40;
constexpr std::size_t kAfter = 80;
// SQLite steps between two looks at the cancel flag: a few microseconds each.
constexpr int kProgressSteps = 2000;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Trigrams count characters: a word needs three code points to give one.
std::size_t codePoints(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return n;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// FTS5's string: in double quotes, a double quote doubled. Inside one, every other character
// (operators, '*', ':', parentheses, keywords) is part of the phrase.
void appendQuoted(std::string& out, std::string_view word)
{
    out += '"';
    for (const char c : word) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

int progressHandler(void* closure)
{
    const auto* cancelled = static_cast<const std::function<bool()>*>(closure);
    return (*cancelled)() ? 1 : 0;
}

// FTS5's bm25 constants, and the IDF it gives a phrase that most pages hold.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr double kMinIdf = 1e-6;

// The statistics FTS5's bm25 works from: pages, their tokens, and for each phrase the pages
// that hold it. Summed over shards, they give the score of one index holding all of them.
struct Bm25Stats
{
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    std::vector<std::int64_t> phraseRows;
};

// FTS5's average page length and inverse document frequencies for `stats`, in the order
// dsl_bm25 takes them: the average length first, then one per phrase.
std::vector<double> bm25Parameters(const Bm25Stats& stats)
{
    std::vector<double> params;
    params.push_back(stats.rows > 0 ? static_cast<double>(stats.tokens) / static_cast<double>(stats.rows)
                                    : 1.0);
    for (const std::int64_t hits : stats.phraseRows) {
        double idf =
            std::log((static_cast<double>(stats.rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        if (idf <= 0.0) {
            idf = kMinIdf;
        }
        params.push_back(idf);
    }
    return params;
}

// dsl_bm25(pages_fts, parameters): FTS5's bm25 of the current row, term for term, but with the
// average length and IDFs of bm25Parameters (packed as doubles in a blob) instead of the
// shard's own.
void globalBm25(const Fts5ExtensionApi* api,
                Fts5Context* fts,
                sqlite3_context* out,
                int valueCount,
                sqlite3_value** values)
{
    const int phrases = api->xPhraseCount(fts);
    const auto wanted = static_cast<int>(sizeof(double)) * (phrases + 1);
    if (phrases < 0 || valueCount != 1 || sqlite3_value_type(values[0]) != SQLITE_BLOB
        || sqlite3_value_bytes(values[0]) != wanted) {
        sqlite3_result_error(out, "dsl_bm25: falsche Parameter", -1);
        return;
    }
    // Called for every page that matches, so nothing is allocated: the parameters are read in
    // place, a phrase's hits counted by walking them.
    const auto* params = static_cast<const unsigned char*>(sqlite3_value_blob(values[0]));
    const auto param = [params](int i) {
        double value = 0;
        std::memcpy(&value, params + sizeof(double) * static_cast<std::size_t>(i), sizeof value);
        return value;
    };
    int tokens = 0;
    const int rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(out, rc);
        return;
    }
    const auto length = static_cast<double>(tokens);
    const double avgdl = param(0);
    double score = 0.0;
    for (int i = 0; i < phrases; ++i) {
        Fts5PhraseIter it{};
        int column = 0;
        int offset = 0;
        if (const int first = api->xPhraseFirst(fts, i, &it, &column, &offset); first != SQLITE_OK) {
            sqlite3_result_error_code(out, first);
            return;
        }
        double freq = 0.0;
        for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
            freq += 1.0;
        }
        score += param(i + 1) * ((freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * length / avgdl)));
    }
    sqlite3_result_double(out, -1.0 * score);
}

void registerGlobalBm25(detail::SqliteDb& db)
{
    fts5_api* api = fts5Of(db);
    if (api->xCreateFunction(api, "dsl_bm25", nullptr, globalBm25, nullptr) != SQLITE_OK) {
        db.fail("fts5_api");
    }
}

}  // namespace

FulltextTerms fulltextTerms(const std::string& text)
{
    FulltextTerms terms;
    const std::string lowered = toLowerAscii(textToUtf8(text));
    std::size_t i = 0;
    while (i < lowered.size()) {
        while (i < lowered.size() && lowered[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < lowered.size() && lowered[i] != ' ') {
            ++i;
        }
        if (i > start) {
            std::string word = lowered.substr(start, i - start);
            (codePoints(word) >= 3 ? terms.longWords : terms.shortWords).push_back(std::move(word));
        }
    }
    for (const std::string& word : terms.longWords) {
        if (!terms.match.empty()) {
            terms.match += ' ';
        }
        appendQuoted(terms.match, word);
    }
    return terms;
}

FulltextHit makeSnippet(const std::string& pageText, const std::string& word)
{
    FulltextHit hit;
    const std::string lowered = toLowerAscii(pageText);
    std::size_t at = lowered.find(word);
    std::size_t length = word.size();
    if (at == std::string::npos) {
        at = 0;
        length = 0;
    }
    // The window: whole UTF-8 characters, and from a word's start where one is near.
    std::size_t from = at > kBefore ? at - kBefore : 0;
    while (from < at && isContinuation(pageText[from])) {
        ++from;
    }
    if (from > 0 && !isBlank(pageText[from - 1])) {
        const std::size_t limit = std::min(at, from + kBefore / 2);
        for (std::size_t k = from; k < limit; ++k) {
            if (isBlank(pageText[k])) {
                from = k + 1;
                break;
            }
        }
    }
    std::size_t to = std::min(pageText.size(), at + length + kAfter);
    while (to < pageText.size() && to > at + length && isContinuation(pageText[to])) {
        --to;
    }
    if (to < pageText.size() && !isBlank(pageText[to])) {
        for (std::size_t k = to; k > at + length + kAfter / 2; --k) {
            if (isBlank(pageText[k - 1])) {
                to = k - 1;
                break;
            }
        }
    }

    std::string& out = hit.snippet;
    if (from > 0) {
        out += kEllipsis;
    }
    const std::size_t prefix = out.size();
    std::size_t hitEnd = std::string::npos;
    bool pendingBlank = false;
    for (std::size_t k = from; k < to; ++k) {
        const char c = pageText[k];
        const bool inHit = k >= at && k < at + length;
        if (isBlank(c) && !inHit) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && out.size() > prefix) {
            out += ' ';
        }
        pendingBlank = false;
        if (k == at) {
            hit.hitStart = out.size();
        }
        out += isBlank(c) ? ' ' : c;
        if (k + 1 == at + length) {
            hitEnd = out.size();
        }
    }
    if (length == 0 || hitEnd == std::string::npos) {
        hit.hitStart = 0;
        hitEnd = 0;
    }
    hit.hitLength = hitEnd - hit.hitStart;
    if (to < pageText.size()) {
        out += kEllipsis;
    }
    return hit;
}

std::string fulltextStateMessage(FulltextIndexState state)
{
    switch (state) {
    case FulltextIndexState::Damaged:
        return "Der Volltextindex ist beschädigt und wird beim nächsten Aufbau neu angelegt; bis dahin "
               "findet die Suche nichts im Volltext";
    case FulltextIndexState::Rebuilding:
        return "Der Volltextindex war beschädigt und wird neu aufgebaut; bis er fertig ist, fehlen "
               "Treffer im Volltext";
    case FulltextIndexState::Missing:
    case FulltextIndexState::Ready:
        break;
    }
    return {};
}

FulltextQuery::FulltextQuery(std::string dbPath)
    : m_path(std::move(dbPath))
    , m_damage(std::make_unique<detail::DamageLog>())
{}

FulltextQuery::~FulltextQuery() = default;

void FulltextQuery::close()
{
    m_shards.clear();
    m_files.clear();
    m_generation.clear();
}

bool FulltextQuery::current()
{
    // The files first: a connection to a file that is gone still reads the old one.
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (fulltextFileId(fulltextShardPath(m_path, i)) != m_files[i]) {
            return false;
        }
    }
    const FulltextMarks marks = fulltextMarks(*m_shards.front());
    if (marks.generation != m_generation) {
        return false;
    }
    m_rebuilding = marks.rebuilding;
    return true;
}

bool FulltextQuery::available()
{
    try {
        if (!m_shards.empty() && !current()) {
            close();
        }
        if (m_shards.empty()) {
            m_damage->take();
            FulltextForReading index = openFulltextForReading(m_path, m_damage.get());
            for (const auto& shard : index.shards) {
                registerGlobalBm25(*shard);
            }
            m_shards = std::move(index.shards);
            m_files = std::move(index.files);
            m_generation = std::move(index.marks.generation);
            m_rebuilding = index.marks.rebuilding;
        }
        if (m_shards.empty()) {
            m_state = FulltextIndexState::Missing;
            return false;
        }
        m_state = m_rebuilding ? FulltextIndexState::Rebuilding : FulltextIndexState::Ready;
    } catch (const Error&) {
        close();
        if (m_damage->take().empty()) {
            throw;
        }
        m_state = FulltextIndexState::Damaged;
        return false;
    }
    return true;
}

std::optional<std::vector<FulltextHit>>
FulltextQuery::search(const std::string& text, std::size_t limit, const std::function<bool()>& cancelled)
{
    const FulltextTerms terms = fulltextTerms(text);
    if (terms.match.empty() || limit == 0 || !available()) {
        return std::vector<FulltextHit>{};
    }
    try {
        return searchShards(terms, limit, cancelled);
    } catch (const Error&) {
        // Damage that only the pages of this query reach.
        if (m_damage->take().empty()) {
            throw;
        }
        close();
        m_state = FulltextIndexState::Damaged;
        return std::vector<FulltextHit>{};
    }
}

std::optional<std::vector<FulltextHit>> FulltextQuery::searchShards(const FulltextTerms& terms,
                                                                    std::size_t limit,
                                                                    const std::function<bool()>& cancelled)
{
    std::vector<FulltextHit> hits;

    // Per shard: the cancel check, and one read transaction, so the statistics, the ranking and
    // the texts come from the same state of that shard while an indexer commits.
    class ReadScope
    {
    public:
        explicit ReadScope(sqlite3* db)
            : m_db(db)
        {}

        ~ReadScope()
        {
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        }

        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        sqlite3* m_db;
    };

    // Held by pointer: a scope copied or moved would end its transaction early.
    std::vector<std::unique_ptr<ReadScope>> scopes;
    scopes.reserve(m_shards.size());
    for (const auto& shard : m_shards) {
        if (cancelled) {
            sqlite3_progress_handler(shard->handle(),
                                     kProgressSteps,
                                     progressHandler,
                                     const_cast<std::function<bool()>*>(&cancelled));
        }
        shard->exec("BEGIN");
        scopes.push_back(std::make_unique<ReadScope>(shard->handle()));
    }

    // The statistics of the whole index; a word typed twice is counted once.
    Bm25Stats stats;
    std::map<std::string, std::int64_t> rowsOfWord;
    for (const std::string& word : terms.longWords) {
        rowsOfWord.emplace(word, 0);
    }
    for (const auto& shard : m_shards) {
        std::optional<detail::ShardTotals> totals = detail::readShardTotals(*shard);
        if (!totals) {
            // An index of an older program, until its next update has added the table.
            totals = detail::shardTotalsFromData(*shard, cancelled);
            if (!totals) {
                return std::nullopt;
            }
        }
        stats.rows += totals->pages;
        stats.tokens += totals->tokens;
        detail::Statement count(*shard, "SELECT count(*) FROM pages_fts WHERE pages_fts MATCH ?1");
        for (auto& [word, rows] : rowsOfWord) {
            std::string phrase;
            appendQuoted(phrase, word);
            count.bindText(1, phrase);
            if (count.step()) {
                rows += count.columnInt(0);
            }
            const bool interrupted = count.interrupted();
            count.reset();
            if (interrupted) {
                return std::nullopt;
            }
        }
    }
    for (const std::string& word : terms.longWords) {
        stats.phraseRows.push_back(rowsOfWord[word]);
    }
    const std::vector<double> params = bm25Parameters(stats);
    const std::string_view paramBytes(reinterpret_cast<const char*>(params.data()),
                                      params.size() * sizeof(double));

    struct Candidate
    {
        double score;
        FulltextHit hit;
    };

    std::vector<Candidate> found;
    // The score of the last line shown among those found so far; rows past it can't be shown.
    double bound = std::numeric_limits<double>::infinity();
    bool interrupted = false;
    for (const auto& shard : m_shards) {
        // The ranking by score alone, so that the sort carries only (rowid, score) and no page
        // or file is read for the many matches that are not shown. Ties go by path and page:
        // rows are read on past the last line shown while their score equals its score.
        detail::Statement ranked(*shard,
                                 "SELECT rowid, dsl_bm25(pages_fts, ?2) AS score FROM pages_fts "
                                 "WHERE pages_fts MATCH ?1 ORDER BY score");
        detail::Statement pageOf(
            *shard,
            "SELECT f.path, p.page, p.text FROM pages AS p JOIN files AS f ON f.id = p.file_id "
            "WHERE p.id = ?1");
        ranked.bindText(1, terms.match).bindBlob(2, paramBytes);
        std::size_t inShard = 0;
        double shardBound = std::numeric_limits<double>::infinity();
        while (ranked.step()) {
            const double score = ranked.columnDouble(1);
            if (score > bound || score > shardBound) {
                break;
            }
            pageOf.bindInt(1, ranked.columnInt(0));
            if (!pageOf.step()) {
                pageOf.reset();
                continue;
            }
            const std::string_view body = pageOf.columnView(2);
            bool all = true;
            if (!terms.shortWords.empty()) {
                const std::string lowered = toLowerAscii(body);
                for (const std::string& w : terms.shortWords) {
                    all = all && lowered.find(w) != std::string::npos;
                }
            }
            if (all) {
                Candidate c{score, makeSnippet(std::string(body), terms.longWords.front())};
                c.hit.path = pageOf.columnBytes(0);
                c.hit.page = static_cast<int>(pageOf.columnInt(1));
                found.push_back(std::move(c));
                if (++inShard == limit) {
                    shardBound = score;
                }
            }
            pageOf.reset();
        }
        if (ranked.interrupted()) {
            interrupted = true;
            break;
        }
        std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
            if (x.score != y.score) {
                return x.score < y.score;
            }
            if (x.hit.path != y.hit.path) {
                return x.hit.path < y.hit.path;
            }
            return x.hit.page < y.hit.page;
        });
        if (found.size() >= limit) {
            bound = found[limit - 1].score;
            // Kept: the lines shown and those tied with the last of them.
            found.erase(std::find_if(found.begin() + static_cast<std::ptrdiff_t>(limit),
                                     found.end(),
                                     [&](const Candidate& c) {
                                         return c.score > bound;
                                     }),
                        found.end());
        }
    }
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        hits.push_back(std::move(found[i].hit));
    }
    if (interrupted || (cancelled && cancelled())) {
        return std::nullopt;
    }
    return hits;
}

}  // namespace dsl
