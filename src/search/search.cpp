#include "search/search.h"

#include "index/library_index.h"
#include "platform/collate.h"
#include "platform/text.h"
#include "search/ascii_collation.h"
#include "search/fuzzy_pattern.h"
#include "search/gap_score.h"
#include "search/search_tables.h"
#include "search/top_lines.h"
#include "search/work_pool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

// The three searches. Each source scans its items, turns every hit into a candidate line (a
// three-byte prefix and a text) and keeps the best 31 lines of the sorted collection they would
// form (TopLines); the kept lines are copied into FoundList without their prefix.
//
//   1. Entries: a record whose DescrLower holds the query q is a description hit ("00>" +
//      "Bauteil : Descr"); otherwise one whose BauteilLower passes the fuzzy pattern is ranked
//      by the gap score from the first occurrence of q[0] (from the start when there is none).
//   2. File names: a name (lowered) that passes the fuzzy pattern and not the exclusion pattern
//      is ranked by the gap score from the first occurrence of q[0], or 600 when q[0] is not in
//      it; the line is the full path.
//   3. Paths: a path whose lowered form holds q and that the exclusion pattern does not match
//      is ranked by the 1-based position of q in it.
//
// Speed. A scan reads compact tables front to back (search_tables.h), tests a plain fuzzy
// pattern by one greedy pass that also scores (gap_score.h), and offers each hit to TopLines,
// where one or two integer comparisons usually reject it. The exclusion pattern only runs for a
// line that would be kept, since an excluded candidate is simply no candidate. Large scans are
// cut into chunks that run on the WorkPool, all three sources in one go; the chunks' kept lines
// are merged in chunk order (top_lines.cpp says why that is exact).
//
// Typing. The hits of a text are kept, and a text that extends it scans only those: a text that
// holds q + more bytes holds q, and a name that holds the bytes of q + more in order holds q's in
// order. The latter is true of the fuzzy pattern only when both texts are plain (pattern
// characters change what a pattern means), so sources 1 and 2 reuse hits only then; source 3's
// substring test has no pattern characters and always may.

namespace dsl::detail {

namespace {

constexpr unsigned kMaxThreads = 16;  // more gain nothing: the scans are memory-bound by then

// Sort key value of a file name that does not hold q[0] (possible only with pattern characters).
constexpr std::size_t kNoFirstByteScore = 600;

enum Source : std::size_t { kEntries = 0, kFileNames = 1, kPaths = 2, kSourceCount = 3 };

// The items a scan visits: all of [0, count), or the listed ones (ascending).
struct Universe
{
    const std::vector<std::uint32_t>* list = nullptr;
    std::size_t count = 0;

    std::size_t size() const { return list != nullptr ? list->size() : count; }

    std::uint32_t at(std::size_t k) const
    {
        return list != nullptr ? (*list)[k] : static_cast<std::uint32_t>(k);
    }
};

struct Chunk
{
    Source source;
    std::size_t begin;  // range of the universe's positions
    std::size_t end;
};

struct ChunkResult
{
    std::vector<Candidate> kept;
    std::vector<std::uint32_t> hits;  // items that passed the source's test, ascending
};

// What a scan needs to know about the text.
struct Query
{
    std::string q;  // the text, untrimmed, ASCII A-Z lowered
    const FuzzyPattern* fuzzy = nullptr;
};

// The position stamp of the index that tables and kept hits were made from.
struct IndexStamp
{
    std::uint64_t changeCount = 0;
    const Collator* collator = nullptr;
    const PathList* list = nullptr;
    std::size_t entries = 0;
    std::size_t paths = 0;
    std::size_t pathBytes = 0;
    std::size_t names = 0;

    bool operator==(const IndexStamp&) const = default;
};

IndexStamp stampOf(const LibraryIndex& index, const PathList& list)
{
    return {index.changeCount,
            index.collator,
            &list,
            index.Entries.size(),
            list.size(),
            list.textBytes(),
            index.FileNames.size()};
}

// True when ExcludeExpr can be tested; false when it failed to compile, so that every test
// raises its error again.
bool exclusionWorks(const Regex& expr)
{
    try {
        expr.matches(std::string_view());  // compiles it here, before threads share it
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

class SearchEngine
{
public:
    SearchEngine(const LibraryIndex& index, const SearcherOptions& options)
        : m_index(index)
        , m_chunkItems(std::max<std::size_t>(options.chunkItems, 1))
    {
        unsigned threads = options.threads != 0 ? options.threads : std::min(usableCpuCount(), kMaxThreads);
        if (threads > 1) {
            m_pool = std::make_unique<WorkPool>(threads - 1);
        }
    }

    unsigned threads() const { return m_pool ? m_pool->threads() : 1; }

    const SourceCounts& counts() const { return m_counts; }

    // The whole keystroke: the three sources in order.
    void runAll(const std::string& text, FoundList& found);

    // One source alone over `list` (sources 2 and 3) with no hits kept; `found` as the free
    // functions say.
    void runOne(Source source, const std::string& text, const PathList& list, FoundList& found);

    void prepare()
    {
        syncEntries();
        syncPaths(m_index.FileList);
    }

private:
    struct Level
    {
        std::string q;
        bool plain = false;
        std::array<std::vector<std::uint32_t>, kSourceCount> hits;
    };

    void syncEntries();
    void syncPaths(const PathList& list);
    void dropLevelsIfStale(const PathList& list);

    LineTexts textsOf(Source source, const PathList& list) const;
    Universe fullUniverse(Source source, const PathList& list) const;

    // Scans the chunks (in parallel when there are several) and merges each source's results.
    void scan(const std::vector<Chunk>& chunks,
              const std::array<Universe, kSourceCount>& universes,
              const Query& query,
              const PathList& list,
              bool eagerExclusion,
              std::array<std::optional<TopLines>, kSourceCount>& tops,
              std::array<std::vector<std::uint32_t>, kSourceCount>* hits);

    void scanChunk(const Chunk& chunk,
                   const Universe& universe,
                   const Query& query,
                   const PathList& list,
                   bool eagerExclusion,
                   ChunkResult& out) const;

    std::vector<Chunk> chunksOf(Source source, std::size_t size) const;

    const LibraryIndex& m_index;
    std::size_t m_chunkItems;
    std::unique_ptr<WorkPool> m_pool;
    const AsciiCollation* m_ascii = nullptr;

    EntryTables m_entryTables;
    std::optional<IndexStamp> m_entryStamp;
    PathTables m_pathTables;
    std::optional<IndexStamp> m_pathStamp;

    std::vector<Level> m_levels;  // each level's q is a proper prefix of the next one's
    std::optional<IndexStamp> m_levelStamp;
    SourceCounts m_counts;
};

void SearchEngine::syncEntries()
{
    const IndexStamp stamp = stampOf(m_index, m_index.FileList);
    m_ascii = &AsciiCollation::forCollator(*m_index.collator);
    if (m_entryStamp && m_entryStamp->changeCount == stamp.changeCount
        && m_entryStamp->collator == stamp.collator && m_entryStamp->entries == stamp.entries) {
        return;
    }
    m_entryTables.build(m_index, *m_ascii);
    m_entryStamp = stamp;
}

void SearchEngine::syncPaths(const PathList& list)
{
    const IndexStamp stamp = stampOf(m_index, list);
    m_ascii = &AsciiCollation::forCollator(*m_index.collator);
    if (m_pathStamp && m_pathStamp->changeCount == stamp.changeCount
        && m_pathStamp->collator == stamp.collator && m_pathStamp->list == stamp.list
        && m_pathStamp->paths == stamp.paths && m_pathStamp->pathBytes == stamp.pathBytes) {
        return;
    }
    m_pathTables.build(list, *m_ascii, m_pool.get());
    m_pathStamp = stamp;
}

void SearchEngine::dropLevelsIfStale(const PathList& list)
{
    const IndexStamp stamp = stampOf(m_index, list);
    if (!m_levelStamp || !(*m_levelStamp == stamp)) {
        m_levels.clear();
        m_levelStamp = stamp;
    }
}

LineTexts SearchEngine::textsOf(Source source, const PathList& list) const
{
    LineTexts texts;
    texts.ascii = m_ascii;
    texts.collator = m_index.collator;
    switch (source) {
    case kEntries:
        texts.pool = &m_entryTables.text;
        break;
    case kFileNames:
        texts.paths = &m_index.FileList;
        texts.bytesBreakTies = true;
        break;
    default:
        texts.paths = &list;
        texts.bytesBreakTies = true;
        break;
    }
    return texts;
}

Universe SearchEngine::fullUniverse(Source source, const PathList& list) const
{
    switch (source) {
    case kEntries:
        return {nullptr, m_index.Entries.size()};
    case kFileNames:
        // FileNames can be shorter than FileList: INI paths added by editing have no name yet.
        return {nullptr, std::min(m_index.FileNames.size(), m_index.FileList.size())};
    default:
        return {nullptr, list.size()};
    }
}

std::vector<Chunk> SearchEngine::chunksOf(Source source, std::size_t size) const
{
    std::vector<Chunk> chunks;
    if (size == 0) {
        return chunks;
    }
    const std::size_t most = static_cast<std::size_t>(threads()) * 3;  // a few per thread evens out
    const std::size_t count = std::clamp<std::size_t>((size + m_chunkItems - 1) / m_chunkItems, 1, most);
    for (std::size_t c = 0; c < count; ++c) {
        chunks.push_back({source, size * c / count, size * (c + 1) / count});
    }
    return chunks;
}

void SearchEngine::scanChunk(const Chunk& chunk,
                             const Universe& universe,
                             const Query& query,
                             const PathList& list,
                             bool eagerExclusion,
                             ChunkResult& out) const
{
    const LineTexts texts = textsOf(chunk.source, list);
    TopLines top(texts);
    const std::string_view q = query.q;
    out.hits.clear();

    if (chunk.source == kEntries) {
        const EntryTables& t = m_entryTables;
        const bool plain = query.fuzzy->isPlain();
        for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
            const std::uint32_t i = universe.at(k);
            if (t.descrLower[i].find(q) != std::string_view::npos) {
                out.hits.push_back(i);
                top.offer(Candidate::description(i, t.proxy[i]));
                continue;
            }
            const std::string_view name = t.bauteilLower[i];
            std::size_t first = 0;
            std::size_t score = 0;
            if (plain) {
                if (!plainFuzzyHit(name, q, first, score)) {
                    continue;
                }
            } else {
                if (!query.fuzzy->matches(name)) {
                    continue;
                }
                first = name.find(q[0]);
                score = gapScore(name, q, first == std::string_view::npos ? 0 : first);
            }
            out.hits.push_back(i);
            top.offer(Candidate::ranked(i, t.proxy[i], score));
        }
    } else {
        const std::vector<std::uint64_t>& proxy = m_pathTables.proxy;
        const Regex& exclude = m_index.ExcludeExpr;
        const bool names = chunk.source == kFileNames;
        // The exclusion pattern sees the real-case file name (source 2) or path (source 3).
        auto excluded = [&](std::uint32_t i) {
            return exclude.matches(names ? m_index.FileNames[i] : list[i]);
        };
        auto admit = [&](const Candidate& c) {
            return !excluded(c.first);
        };
        const bool plain = query.fuzzy != nullptr && query.fuzzy->isPlain();
        for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
            const std::uint32_t i = universe.at(k);
            std::size_t v = 0;
            if (names) {
                const std::string_view name = m_index.FileNames.lower(i);
                std::size_t first = 0;
                if (plain) {
                    if (!plainFuzzyHit(name, q, first, v)) {
                        continue;
                    }
                } else {
                    if (!query.fuzzy->matches(name)) {
                        continue;
                    }
                    first = name.find(q[0]);
                    v = first == std::string_view::npos ? kNoFirstByteScore : gapScore(name, q, first);
                }
            } else {
                const std::size_t at = list.lower(i).find(q);
                if (at == std::string_view::npos) {
                    continue;
                }
                v = at + 1;
            }
            out.hits.push_back(i);
            const Candidate c = Candidate::ranked(i, proxy[i], v);
            if (eagerExclusion) {
                // Every hit is tested, as the plain procedure does: a failed pattern raises here.
                if (!excluded(i)) {
                    top.offer(c);
                }
            } else {
                top.offer(c, admit);
            }
        }
    }
    out.kept = top.kept();
}

void SearchEngine::scan(const std::vector<Chunk>& chunks,
                        const std::array<Universe, kSourceCount>& universes,
                        const Query& query,
                        const PathList& list,
                        bool eagerExclusion,
                        std::array<std::optional<TopLines>, kSourceCount>& tops,
                        std::array<std::vector<std::uint32_t>, kSourceCount>* hits)
{
    std::vector<ChunkResult> results(chunks.size());
    auto task = [&](std::size_t c) {
        scanChunk(chunks[c], universes[chunks[c].source], query, list, eagerExclusion, results[c]);
    };
    if (m_pool && chunks.size() > 1) {
        m_pool->run(chunks.size(), task);
    } else {
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            task(c);
        }
    }
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Source s = chunks[c].source;
        for (const Candidate& cand : results[c].kept) {
            tops[s]->offer(cand);
        }
        if (hits != nullptr) {
            auto& into = (*hits)[s];
            if (into.empty()) {
                into.swap(results[c].hits);
            } else {
                into.insert(into.end(), results[c].hits.begin(), results[c].hits.end());
            }
        }
    }
}

void SearchEngine::runAll(const std::string& text, FoundList& found)
{
    found.clear();
    m_counts = {};
    if (text.empty()) {
        m_levels.clear();
        return;
    }
    const PathList& list = m_index.FileList;
    syncEntries();
    syncPaths(list);
    dropLevelsIfStale(list);

    Query query;
    query.q = toLowerAscii(text);
    FuzzyPattern fuzzy(query.q);
    fuzzy.compile();  // both fuzzy sources use the same pattern; its error comes first
    query.fuzzy = &fuzzy;

    // The deepest kept level whose text the new one extends.
    std::size_t keep = 0;
    while (keep < m_levels.size() && query.q.starts_with(m_levels[keep].q)) {
        ++keep;
    }
    m_levels.resize(keep);
    const Level* base = keep > 0 ? &m_levels.back() : nullptr;
    std::array<Universe, kSourceCount> universes;
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        const auto source = static_cast<Source>(s);
        const bool reuse = base != nullptr && (source == kPaths || (base->plain && fuzzy.isPlain()));
        universes[s] = reuse ? Universe{&base->hits[s], 0} : fullUniverse(source, list);
    }

    std::array<LineTexts, kSourceCount> texts = {
        textsOf(kEntries, list), textsOf(kFileNames, list), textsOf(kPaths, list)};
    std::array<std::optional<TopLines>, kSourceCount> tops;
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        tops[s].emplace(texts[s]);
    }
    Level next;
    next.q = query.q;
    next.plain = fuzzy.isPlain();

    auto copyOut = [&](Source s, std::size_t& count) {
        const std::size_t before = found.size();
        tops[s]->copyOut(found, s == kEntries ? &m_entryTables.records : nullptr);
        count = found.size() - before;
    };

    if (exclusionWorks(m_index.ExcludeExpr)) {
        std::vector<Chunk> chunks;
        for (std::size_t s = 0; s < kSourceCount; ++s) {
            const std::vector<Chunk> more = chunksOf(static_cast<Source>(s), universes[s].size());
            chunks.insert(chunks.end(), more.begin(), more.end());
        }
        scan(chunks, universes, query, list, /*eagerExclusion=*/false, tops, &next.hits);
        copyOut(kEntries, m_counts.entries);
        copyOut(kFileNames, m_counts.fileNames);
        copyOut(kPaths, m_counts.paths);
    } else {
        // The failed exclusion pattern raises at the first hit of source 2 or 3; run them one
        // after the other on this thread so that the lines before it are in `found`.
        scan(chunksOf(kEntries, universes[kEntries].size()), universes, query, list, false, tops, &next.hits);
        copyOut(kEntries, m_counts.entries);
        const std::vector<Chunk> names = {{kFileNames, 0, universes[kFileNames].size()}};
        scan(names, universes, query, list, /*eagerExclusion=*/true, tops, &next.hits);
        copyOut(kFileNames, m_counts.fileNames);
        const std::vector<Chunk> paths = {{kPaths, 0, universes[kPaths].size()}};
        scan(paths, universes, query, list, /*eagerExclusion=*/true, tops, &next.hits);
        copyOut(kPaths, m_counts.paths);
    }

    if (base == nullptr || base->q != next.q) {
        m_levels.push_back(std::move(next));
    }
}

void SearchEngine::runOne(Source source, const std::string& text, const PathList& list, FoundList& found)
{
    if (text.empty()) {
        return;
    }
    if (source == kEntries) {
        syncEntries();
    } else {
        syncPaths(list);
    }
    Query query;
    query.q = toLowerAscii(text);
    std::optional<FuzzyPattern> fuzzy;
    if (source != kPaths) {
        fuzzy.emplace(query.q);
        fuzzy->compile();
        query.fuzzy = &*fuzzy;
    }
    std::array<Universe, kSourceCount> universes;
    universes[source] = fullUniverse(source, list);
    const LineTexts texts = textsOf(source, list);
    std::array<std::optional<TopLines>, kSourceCount> tops;
    tops[source].emplace(texts);
    const bool eager = source != kEntries && !exclusionWorks(m_index.ExcludeExpr);
    const std::vector<Chunk> chunks = eager ? std::vector<Chunk>{{source, 0, universes[source].size()}}
                                            : chunksOf(source, universes[source].size());
    scan(chunks, universes, query, list, eager, tops, nullptr);
    tops[source]->copyOut(found, source == kEntries ? &m_entryTables.records : nullptr);
}

}  // namespace dsl::detail

namespace dsl {

using detail::SearchEngine;

void SearchEntries(const std::string& text, const LibraryIndex& index, FoundList& found)
{
    found.clear();
    SearchEngine engine(index, SearcherOptions{1, 16384});
    engine.runOne(detail::kEntries, text, index.FileList, found);
}

void SearchFileNames(const std::string& text, const LibraryIndex& index, FoundList& found)
{
    SearchEngine engine(index, SearcherOptions{1, 16384});
    engine.runOne(detail::kFileNames, text, index.FileList, found);
}

void SearchPaths(const std::string& text, const PathList& list, const LibraryIndex& index, FoundList& found)
{
    SearchEngine engine(index, SearcherOptions{1, 16384});
    engine.runOne(detail::kPaths, text, list, found);
}

Searcher::Searcher(const LibraryIndex& index, SearcherOptions options)
    : m_engine(std::make_unique<SearchEngine>(index, options))
{}

Searcher::~Searcher() = default;

void Searcher::run(const std::string& text, FoundList& found)
{
    m_engine->runAll(text, found);
}

void Searcher::prepare()
{
    m_engine->prepare();
}

const SourceCounts& Searcher::lastCounts() const
{
    return m_engine->counts();
}

unsigned Searcher::threads() const
{
    return m_engine->threads();
}

}  // namespace dsl
