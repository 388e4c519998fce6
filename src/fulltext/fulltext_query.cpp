#include "fulltext/fulltext_query.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/sqlite_db.h"
#include "platform/text.h"

#include <algorithm>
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

FulltextQuery::FulltextQuery(std::string dbPath)
    : m_path(std::move(dbPath))
{}

FulltextQuery::~FulltextQuery() = default;

bool FulltextQuery::available()
{
    if (!m_db) {
        m_db = openFulltextForReading(m_path);
    }
    return m_db != nullptr;
}

std::optional<std::vector<FulltextHit>>
FulltextQuery::search(const std::string& text, std::size_t limit, const std::function<bool()>& cancelled)
{
    std::vector<FulltextHit> hits;
    const FulltextTerms terms = fulltextTerms(text);
    if (terms.match.empty() || limit == 0 || !available()) {
        return hits;
    }
    if (cancelled) {
        sqlite3_progress_handler(
            m_db->handle(), kProgressSteps, progressHandler, const_cast<std::function<bool()>*>(&cancelled));
    }

    struct ClearHandler
    {
        sqlite3* db;

        ~ClearHandler() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } clear{m_db->handle()};

    // One read transaction, so the ranking and the texts come from the same state of the index
    // while an indexer commits.
    m_db->exec("BEGIN");

    struct EndRead
    {
        sqlite3* db;

        ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } endRead{m_db->handle()};

    // The ranking by score alone, so that the sort carries only (rowid, score) and no page or
    // file is read for the many matches that are not shown. Ties go by path and page: rows are
    // read on past the last line shown while their score equals its score, then sorted.
    detail::Statement ranked(*m_db,
                             "SELECT rowid, bm25(pages_fts) AS score FROM pages_fts WHERE pages_fts MATCH ?1 "
                             "ORDER BY score");
    detail::Statement pageOf(
        *m_db,
        "SELECT f.path, p.page, p.text FROM pages AS p JOIN files AS f ON f.id = p.file_id "
        "WHERE p.id = ?1");

    struct Candidate
    {
        double score;
        FulltextHit hit;
    };

    std::vector<Candidate> found;
    ranked.bindText(1, terms.match);
    while (ranked.step()) {
        const double score = ranked.columnDouble(1);
        if (found.size() >= limit && score > found[limit - 1].score) {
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
        }
        pageOf.reset();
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
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        hits.push_back(std::move(found[i].hit));
    }
    if (ranked.interrupted() || (cancelled && cancelled())) {
        return std::nullopt;
    }
    return hits;
}

}  // namespace dsl
