#include "search/search.h"

#include "index/library_index.h"
#include "index/library_watch.h"
#include "platform/latin_collation.h"
#include "platform/text.h"
#include "search/byte_scan.h"
#include "search/fuzzy_pattern.h"
#include "search/gap_score.h"
#include "search/part_number.h"
#include "search/search_tables.h"
#include "search/top_lines.h"
#include "search/work_pool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

// The three searches. Each source scans its items, turns every hit into a candidate line (a
// three-byte prefix and a text) and keeps the best 31 lines of the sorted collection they would
// form (TopLines); the kept lines are copied into FoundList without their prefix. Each source has
// one scan function (scanEntries, scanFileNames, scanPaths) that holds its test, its score and
// its fast cases; a ranking mode or a new source is written there. They share the walk over the
// items (Universe::forEach) and the keeping of a chunk's lines (ChunkLines, FileLines for the
// exclusion pattern of the file sources).
//
//   1. Entries: a record whose Descr (lowered) holds the query q is a description hit ("00>" +
//      "Bauteil : Descr"); otherwise one whose Bauteil (lowered) passes the fuzzy pattern is ranked
//      by the gap score from the first occurrence of q[0] (from the start when there is none).
//   2. File names: a name (lowered) that passes the fuzzy pattern and not the exclusion pattern
//      is ranked by the gap score from the first occurrence of q[0], or 600 when q[0] is not in
//      it; the line is the full path.
//   3. Paths: a path whose lowered form holds q and that the exclusion pattern does not match
//      is ranked by the 1-based position of q in it.
//
// Speed. A scan reads compact tables front to back (search_tables.h). Each item's byte mask
// first rules out most non-hits without reading its text (a text holds q only if it holds each
// of q's bytes); the texts of the items that pass are prefetched a block at a time. A plain fuzzy
// pattern is tested by one greedy pass that also scores (gap_score.h), a substring by a block
// filter on q's first and last byte (byte_scan.h). Two cases need no text at all: one letter or
// digit (its mask bit is its own, and every hit scores 0) and, for paths, a q that lies in the
// folder all paths start with (every path holds it at the same place). Each hit goes to
// TopLines, where one or two integer comparisons usually reject it. The exclusion pattern only
// runs for a line that would be kept, since an excluded candidate is simply no candidate. Large
// scans are cut into chunks that run on the WorkPool, all three sources in one go; the chunks'
// kept lines are merged in chunk order (top_lines.cpp says why that is exact).
//
// Every keystroke scans all items afresh. Keeping the hits of the text typed before, so that a
// longer text scans only those, halved the median keystroke but was not needed for any of the
// speed targets (bench/README.md), so the simpler full scan stays.
//
// Encodings. Typed text is UTF-8; a stored text is read by the program's one rule: valid UTF-8
// is UTF-8, anything else Windows-1252 as a whole (the window shows it so). The query is
// therefore prepared in two forms, its UTF-8 bytes and its Windows-1252 bytes, and each item is
// matched bytewise, with the same tests and scores, against the form of its text: an entry by
// its line "Bauteil : Descr", a file name and a path by the path (tables say which is valid
// UTF-8). So "zähler" finds "Z\xE4hler" as "Zähler", and positions and scores stay those of the
// stored bytes. A character Windows-1252 has no byte for is in no Windows-1252 text: such a form
// holds no plain or substring hit, and its fuzzy pattern matches nothing at that character. An
// ASCII text has one form, and its scans are those of a single encoding.
//
// Errors keep the plain procedure's order: the fuzzy pattern is compiled before anything is
// scanned, and when the exclusion pattern failed to compile, sources 2 and 3 run one after the
// other on this thread and test it at every hit, so that it raises at the first one.

namespace dsl::detail {

namespace {

// The scans are bound by memory bandwidth long before this (15 threads run them 4 to 5 times as
// fast as one).
constexpr unsigned kMaxThreads = 16;

// Sort key value of a file name that does not hold q[0] (possible only with pattern characters).
constexpr std::size_t kNoFirstByteScore = 600;

enum Source : std::size_t { kEntries = 0, kFileNames = 1, kPaths = 2, kSourceCount = 3 };

// The items a scan visits: [0, items) of one source.
struct Universe
{
    std::size_t items = 0;

    // Calls body(i), ascending, for each item i of [begin, end). For scans that read only tables
    // front to back.
    template <class Body>
    void forEach(std::size_t begin, std::size_t end, Body&& body) const
    {
        forEachWord(begin, end, [&](std::size_t base, std::uint64_t bits) {
            while (bits != 0) {
                body(base + static_cast<std::size_t>(__builtin_ctzll(bits)));
                bits &= bits - 1;
            }
        });
    }

    // Calls body(i), ascending, for each item i of [begin, end) for which pass(i) holds. Items go 64 at a
    // time: pass() for each (a cheap test on tables read front to back), fetch(i) for those that pass
    // (prefetches of the bytes body() reads), then body() for them. So the memory reads of a block's items
    // overlap instead of waiting one by one: a scan of few, scattered items costs about one memory latency
    // per block, not per item.
    template <class Pass, class Fetch, class Body>
    void forEach(std::size_t begin, std::size_t end, Pass&& pass, Fetch&& fetch, Body&& body) const
    {
        forEachWord(begin, end, [&](std::size_t base, std::uint64_t bits) {
            forEachPassingBit(base, bits, pass, fetch, body);
        });
    }

private:
    // Calls block(base, bits) for each 64 items from base (a multiple of 64) that overlap
    // [begin, end): bit k of `bits` is set when item base + k is in the range.
    template <class Block>
    void forEachWord(std::size_t begin, std::size_t end, Block&& block) const
    {
        for (std::size_t base = begin & ~std::size_t{63}; base < end; base += 64) {
            std::uint64_t bits = ~std::uint64_t{0};
            if (base < begin) {
                bits &= ~std::uint64_t{0} << (begin - base);
            }
            if (end - base < 64) {
                bits &= (std::uint64_t{1} << (end - base)) - 1;
            }
            block(base, bits);
        }
    }
};

// A range of items of one source. Chunk borders are multiples of 64, the blocks of
// Universe::forEach.
struct Chunk
{
    Source source;
    std::size_t begin;
    std::size_t end;
};

// What the scan of one chunk gives: its best lines.
struct ChunkResult
{
    std::vector<Candidate> kept;
};

// The text as one encoding of the stored texts spells it.
struct QueryForm
{
    std::string q;                      // the bytes a stored text is matched against
    std::vector<std::size_t> unheld;    // offsets in q where a character the encoding lacks stood
    std::optional<FuzzyPattern> fuzzy;  // of q and unheld, for sources 1 and 2

    // q holds every character of the text; else no plain or substring test can hold.
    bool whole() const { return unheld.empty(); }

    // q up to the first character it lacks: what the gap score can meet of the text.
    std::string_view scored() const { return std::string_view(q).substr(0, whole() ? q.size() : unheld[0]); }
};

// What a scan needs to know about the text: how a stored text that is valid UTF-8 spells it, and
// how one in Windows-1252 does (the one rule by which the program reads every text).
struct Query
{
    QueryForm utf8;
    QueryForm windows1252;
    // The forms differ: the text holds a byte past ASCII. Else every stored text uses utf8.
    bool twoForms = false;
};

// Prepares the typed `text` (not empty): ASCII A-Z lowered, then spelt in UTF-8 (a text that is
// not valid UTF-8 is read as Windows-1252, as every text is) and in Windows-1252. With
// `fuzzy`, the fuzzy pattern of each form is built and compiled, the UTF-8 one first, so that
// its error is the one raised.
void prepareQuery(const std::string& text, bool fuzzy, Query& query)
{
    const std::string lowered = toLowerAscii(text);
    query.utf8.q = textToUtf8(lowered);
    Windows1252Text w = textToWindows1252(lowered);
    query.windows1252.q = std::move(w.bytes);
    for (const auto& u : w.unheld) {
        query.windows1252.unheld.push_back(u.first);
    }
    query.twoForms = query.utf8.q != query.windows1252.q || !query.windows1252.whole();
    if (fuzzy) {
        query.utf8.fuzzy.emplace(query.utf8.q);
        query.utf8.fuzzy->compile();
        if (query.twoForms) {
            query.windows1252.fuzzy.emplace(query.windows1252.q, query.windows1252.unheld);
            query.windows1252.fuzzy->compile();
        }
    }
}

// One form of the query as a scan reads it, in locals the compiler can keep in registers.
struct FormView
{
    std::string_view q;
    std::uint64_t mask = 0;  // byteMask(q)
    bool whole = true;
    std::string_view scored;
    const FuzzyPattern* fuzzy = nullptr;
};

FormView viewOf(const QueryForm& f)
{
    return {f.q, byteMask(f.q), f.whole(), f.scored(), f.fuzzy ? &*f.fuzzy : nullptr};
}

// What the scan of one chunk works on.
struct ChunkScan
{
    std::size_t begin = 0;  // the items [begin, end) of the source
    std::size_t end = 0;
    const Universe* universe = nullptr;
    const Query* query = nullptr;
    const PathList* list = nullptr;  // the paths of source 3
    // Test the exclusion pattern at every hit of a file source, not only at lines that would be
    // kept (when it failed to compile, so that it raises at the first).
    bool eagerExclusion = false;
};

// The lines of one chunk while it is scanned: the best ones kept.
class ChunkLines
{
public:
    explicit ChunkLines(const LineTexts& texts)
        : m_top(texts)
    {}

    void offer(const Candidate& c) { m_top.offer(c); }

    // The same, where admit(c) decides whether a line that would be new may be kept.
    template <class Admit>
    void offer(const Candidate& c, Admit&& admit)
    {
        m_top.offer(c, admit);
    }

    ChunkResult result() const { return {m_top.kept()}; }

private:
    TopLines m_top;
};

// The lines of a file source (2 or 3) while a chunk is scanned: a hit becomes a line only when
// the exclusion pattern does not match its real-case text, which appendReal(item, text) appends.
// The pattern runs only for a line that would be kept, since an excluded candidate is simply no
// candidate; or, with eagerExclusion, at every hit as the plain procedure does, so that a
// pattern that failed to compile raises at the first.
template <class AppendReal>
class FileLines
{
public:
    FileLines(const LineTexts& texts,
              const ChunkScan& scan,
              const Regex& exclude,
              const LatinCollation::Proxy* proxy,
              AppendReal appendReal)
        : m_lines(texts)
        , m_eager(scan.eagerExclusion)
        , m_exclude(exclude)
        , m_proxy(proxy)
        , m_appendReal(std::move(appendReal))
    {}

    // Item i passed the source's test with sort key value v.
    void offer(std::size_t i, std::size_t v)
    {
        const auto item = static_cast<std::uint32_t>(i);
        const Candidate c = Candidate::ranked(item, m_proxy[i], v);
        if (!m_eager) {
            m_lines.offer(c, [&](const Candidate& kept) {
                return !excluded(kept.first);
            });
        } else if (!excluded(item)) {
            m_lines.offer(c);
        }
    }

    ChunkResult result() const { return m_lines.result(); }

private:
    bool excluded(std::uint32_t item)
    {
        m_real.clear();
        m_appendReal(item, m_real);
        return m_exclude.matches(m_real);
    }

    ChunkLines m_lines;
    bool m_eager;
    const Regex& m_exclude;
    const LatinCollation::Proxy* m_proxy;
    AppendReal m_appendReal;
    std::string m_real;  // the text the pattern sees
};

// The state of the index that the tables were made from.
struct IndexStamp
{
    std::uint64_t changeCount = 0;
    const Collator* collator = nullptr;
    const PathList* list = nullptr;
    std::size_t entries = 0;
    std::size_t paths = 0;
    std::size_t pathBytes = 0;
    std::size_t names = 0;

    // What the entry tables and the path tables were made from.
    bool sameEntries(const IndexStamp& o) const
    {
        return changeCount == o.changeCount && collator == o.collator && entries == o.entries;
    }

    bool samePaths(const IndexStamp& o) const
    {
        return changeCount == o.changeCount && collator == o.collator && list == o.list && paths == o.paths
               && pathBytes == o.pathBytes;
    }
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

// The most rows a change may touch for the tables to be updated rather than built again: past
// an eighth of them a build, spread over the threads, costs about as much as the update.
std::size_t mostRowsToUpdate(std::size_t rows)
{
    return rows / 8 + 64;
}

// True when ExcludeExpr can be tested; false when it failed to compile, so that every test
// raises its error again.
bool exclusionWorks(const Regex& expr)
{
    return !expr.compileFailed();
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

    // The tables of `from` for `index`, a copy of from's index (copyIndex); no hits kept, and
    // the part-number ranking's tables are built at its next run or prepare(). Reads nothing
    // that from's runs write once its tables are in step with its index.
    SearchEngine(const SearchEngine& from, const LibraryIndex& index)
        : m_index(index)
        , m_chunkItems(from.m_chunkItems)
        , m_latin(from.m_latin)
        , m_entryTables(from.m_entryTables)
        , m_pathTables(from.m_pathTables)
        , m_ranking(from.m_ranking)
    {
        if (from.threads() > 1) {
            m_pool = std::make_unique<WorkPool>(from.threads() - 1);
        }
        // The copy's stamps are those of the copied index, which equals the original.
        const IndexStamp stamp = stampOf(m_index, m_index.FileList);
        if (from.m_entryStamp
            && from.m_entryStamp->sameEntries(stampOf(from.m_index, from.m_index.FileList))) {
            m_entryStamp = stamp;
        }
        if (from.m_pathStamp && from.m_pathStamp->list == &from.m_index.FileList
            && from.m_pathStamp->samePaths(stampOf(from.m_index, from.m_index.FileList))) {
            m_pathStamp = stamp;
        }
    }

    unsigned threads() const { return m_pool ? m_pool->threads() : 1; }

    const SourceCounts& counts() const { return m_counts; }

    // The whole keystroke: the three sources in order.
    void runAll(const std::string& text, FoundList& found);

    // One source alone over `list` (sources 2 and 3); `found` as the free functions say.
    void runOne(Source source, const std::string& text, const PathList& list, FoundList& found);

    void prepare()
    {
        syncEntries();
        syncPaths(m_index.FileList);
        if (m_ranking == Ranking::PartNumber) {
            m_partNumber.prepare(partNumberInputs());
        }
    }

    Ranking ranking() const { return m_ranking; }

    std::size_t fullBuilds() const { return m_fullBuilds; }

    void entrySaved(const TdbEintrag* entry);
    void listReplaced(const PathList& before);
    void libraryChanged(const IndexRowChanges& rows);

    void setRanking(Ranking ranking)
    {
        m_ranking = ranking;
        m_partNumber.forget();
    }

private:
    void syncEntries();
    void syncPaths(const PathList& list);

    // The path tables for FileList after it changed by `changes` from the list they describe;
    // dropped, for a rebuild at the next run, when they cannot follow.
    void applyPathChanges(const PathChanges& changes);

    LineTexts textsOf(Source source, const PathList& list) const;
    std::size_t itemsOf(Source source, const PathList& list) const;

    // Scans the chunks (in parallel when worth it) and merges each source's results in chunk
    // order.
    void scan(const std::vector<Chunk>& chunks,
              const std::array<Universe, kSourceCount>& universes,
              const Query& query,
              const PathList& list,
              bool eagerExclusion,
              std::array<std::optional<TopLines>, kSourceCount>& tops);

    // One scan per source, over the items [scan.begin, scan.end).
    ChunkResult scanChunk(Source source, const ChunkScan& scan) const;
    // TwoForms: the query's forms differ, and each item is matched with that of its text.
    template <bool TwoForms>
    ChunkResult scanEntries(const ChunkScan& scan) const;
    template <bool TwoForms>
    ChunkResult scanFileNames(const ChunkScan& scan) const;
    template <bool TwoForms>
    ChunkResult scanPaths(const ChunkScan& scan) const;

    std::vector<Chunk> chunksOf(Source source, const Universe& universe) const;

    // The part-number ranking's keystroke (part_number.h), over the same index tables.
    void runPartNumber(const std::string& text, FoundList& found);

    PartNumberInputs partNumberInputs() const
    {
        return {m_index, m_entryTables, m_pathTables, *m_latin, m_pool.get(), m_chunkItems};
    }

    const LibraryIndex& m_index;
    std::size_t m_chunkItems;
    std::unique_ptr<WorkPool> m_pool;
    const LatinCollation* m_latin = nullptr;

    EntryTables m_entryTables;
    std::optional<IndexStamp> m_entryStamp;
    PathTables m_pathTables;
    std::optional<IndexStamp> m_pathStamp;

    SourceCounts m_counts;
    std::size_t m_fullBuilds = 0;

    Ranking m_ranking = Ranking::Classic;
    PartNumberSearch m_partNumber;
};

void SearchEngine::syncEntries()
{
    const IndexStamp stamp = stampOf(m_index, m_index.FileList);
    // Written only when it changes: a copy of the engine reads it while this one runs.
    if (const LatinCollation* latin = &LatinCollation::forCollator(*m_index.collator); latin != m_latin) {
        m_latin = latin;
    }
    if (m_entryStamp && m_entryStamp->sameEntries(stamp)) {
        return;
    }
    m_entryTables.build(m_index, *m_latin, m_pool.get());
    m_entryStamp = stamp;
    ++m_fullBuilds;
}

void SearchEngine::syncPaths(const PathList& list)
{
    const IndexStamp stamp = stampOf(m_index, list);
    if (const LatinCollation* latin = &LatinCollation::forCollator(*m_index.collator); latin != m_latin) {
        m_latin = latin;
    }
    if (m_pathStamp && m_pathStamp->samePaths(stamp)) {
        return;
    }
    m_pathTables.build(list, *m_latin, m_pool.get());
    m_pathStamp = stamp;
    ++m_fullBuilds;
}

// The notices trust the caller that nothing else changed since the tables were last in step,
// and check what they can cheaply: the collator, the list, and sizes that fit the change. What
// does not fit drops the tables, and the next run builds them as before.

void SearchEngine::entrySaved(const TdbEintrag* entry)
{
    const IndexStamp now = stampOf(m_index, m_index.FileList);
    const LatinCollation& latin = LatinCollation::forCollator(*m_index.collator);
    if (m_entryStamp) {
        const std::size_t rows = m_entryTables.rows();
        bool fits = m_entryStamp->collator == now.collator && m_latin == &latin && rows <= now.entries;
        if (fits && entry != nullptr) {
            // Records never move: the edited one is at its place, or among those added.
            const auto& entries = m_index.Entries;
            const auto at = std::find_if(entries.begin(), entries.end(), [entry](const auto& e) {
                return e.get() == entry;
            });
            fits = at != entries.end();
            const auto i = static_cast<std::size_t>(at - entries.begin());
            if (fits && i < rows) {
                m_entryTables.update(i, *entry, latin);
            }
        }
        if (fits) {
            for (std::size_t i = rows; i < now.entries; ++i) {
                m_entryTables.append(*m_index.Entries[i], latin);
            }
            m_entryStamp = now;
        } else {
            m_entryStamp.reset();
        }
    }
    // A new entry's INI path may have been appended to the list.
    PathChanges appended;
    for (std::size_t i = m_pathTables.rows(); i < now.paths; ++i) {
        appended.added.push_back(i);
    }
    applyPathChanges(appended);
}

void SearchEngine::listReplaced(const PathList& before)
{
    const IndexStamp now = stampOf(m_index, m_index.FileList);
    if (m_entryStamp) {
        // The entries are as they were; only the change count moved on.
        if (m_entryStamp->collator == now.collator && m_entryStamp->entries == now.entries) {
            m_entryStamp->changeCount = now.changeCount;
        } else {
            m_entryStamp.reset();
        }
    }
    if (!m_pathStamp || m_pathTables.rows() != before.size()) {
        m_pathStamp.reset();
        return;
    }
    const std::size_t most = mostRowsToUpdate(std::max<std::size_t>(before.size(), now.paths));
    const std::optional<PathChanges> changes =
        pathChangesBetween(before, m_index.FileList, most, !m_latin->caseBlind());
    if (!changes) {
        m_pathStamp.reset();
        return;
    }
    applyPathChanges(*changes);
}

void SearchEngine::libraryChanged(const IndexRowChanges& rows)
{
    const IndexStamp now = stampOf(m_index, m_index.FileList);
    const LatinCollation& latin = LatinCollation::forCollator(*m_index.collator);
    // Tables made from the index as it was just before, and by the same collation.
    const auto inStep = [&](const std::optional<IndexStamp>& stamp) {
        return rows.complete && stamp && stamp->changeCount == rows.changeCountBefore
               && stamp->collator == now.collator && m_latin == &latin;
    };
    if (inStep(m_entryStamp)) {
        const std::vector<std::size_t>& gone = rows.entriesGone;
        const std::size_t before = m_entryTables.rows();
        const std::size_t kept = before - std::min(gone.size(), before);
        // Records are appended one by one.
        const bool few = now.entries >= kept && now.entries - kept <= mostRowsToUpdate(before);
        if (few && before == m_entryStamp->entries && (gone.empty() || gone.back() < before)) {
            m_entryTables.erase(gone);
            for (std::size_t i = kept; i < now.entries; ++i) {
                m_entryTables.append(*m_index.Entries[i], latin);
            }
            m_entryStamp = now;
        } else {
            m_entryStamp.reset();
        }
    } else {
        m_entryStamp.reset();
    }
    if (!inStep(m_pathStamp)) {
        m_pathStamp.reset();
        return;
    }
    const std::size_t changed = rows.list.removed.size() + rows.list.added.size();
    if (changed > mostRowsToUpdate(std::max(m_pathTables.rows(), now.paths))) {
        m_pathStamp.reset();
        return;
    }
    applyPathChanges(rows.list);
}

void SearchEngine::applyPathChanges(const PathChanges& changes)
{
    if (!m_pathStamp) {
        return;
    }
    const IndexStamp now = stampOf(m_index, m_index.FileList);
    const LatinCollation& latin = LatinCollation::forCollator(*m_index.collator);
    const bool fits =
        m_pathStamp->collator == now.collator && m_pathStamp->list == now.list && m_latin == &latin;
    if (fits
        && (changes.added.empty() && changes.removed.empty()
                ? m_pathTables.rows() == now.paths
                : m_pathTables.apply(m_index.FileList, changes, latin))) {
        m_pathStamp = now;
    } else {
        m_pathStamp.reset();
    }
}

LineTexts SearchEngine::textsOf(Source source, const PathList& list) const
{
    switch (source) {
    case kEntries:
        return {m_entryTables.text, m_entryTables.valid, *m_latin, *m_index.collator};
    case kFileNames:
        return {m_index.FileList, m_pathTables.valid, *m_latin, *m_index.collator};
    default:
        return {list, m_pathTables.valid, *m_latin, *m_index.collator};
    }
}

std::size_t SearchEngine::itemsOf(Source source, const PathList& list) const
{
    switch (source) {
    case kEntries:
        return m_index.Entries.size();
    case kFileNames:
        // FileNames can be shorter than FileList: INI paths added by editing have no name yet.
        return std::min(m_index.FileNames.size(), m_index.FileList.size());
    default:
        return list.size();
    }
}

std::vector<Chunk> SearchEngine::chunksOf(Source source, const Universe& universe) const
{
    std::vector<Chunk> chunks;
    const std::size_t items = universe.items;
    if (items == 0) {
        return chunks;
    }
    const std::size_t most = static_cast<std::size_t>(threads()) * 3;  // a few per thread evens out
    const std::size_t wanted = std::clamp<std::size_t>((items + m_chunkItems - 1) / m_chunkItems, 1, most);
    const std::size_t words = (items + 63) / 64;
    const std::size_t count = std::min(wanted, words);
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t begin = words * c / count * 64;
        const std::size_t end = std::min(words * (c + 1) / count * 64, items);
        chunks.push_back({source, begin, end});
    }
    return chunks;
}

ChunkResult SearchEngine::scanChunk(Source source, const ChunkScan& scan) const
{
    // In a library of UTF-8 texts alone a text past ASCII needs no second form.
    const bool two =
        scan.query->twoForms && !(source == kEntries ? m_entryTables.allValid : m_pathTables.allValid);
    switch (source) {
    case kEntries:
        return two ? scanEntries<true>(scan) : scanEntries<false>(scan);
    case kFileNames:
        return two ? scanFileNames<true>(scan) : scanFileNames<false>(scan);
    default:
        return two ? scanPaths<true>(scan) : scanPaths<false>(scan);
    }
}

template <bool TwoForms>
ChunkResult SearchEngine::scanEntries(const ChunkScan& scan) const
{
    const LineTexts texts = textsOf(kEntries, *scan.list);
    ChunkLines lines(texts);
    const EntryTables& t = m_entryTables;
    // A record is read as its line is shown: by whether "Bauteil : Descr" is valid UTF-8.
    const std::array<FormView, 2> forms = {viewOf(scan.query->utf8), viewOf(scan.query->windows1252)};
    auto formOf = [&](std::size_t i) -> const FormView& {
        return forms[TwoForms && t.valid[i] == 0 ? 1 : 0];
    };
    const std::string_view q = forms[0].q;
    const std::uint64_t qMask = forms[0].mask;
    const bool plain = forms[0].fuzzy->isPlain();
    if (!TwoForms && q.size() == 1 && hasOwnBit(q[0])) {
        // One letter or digit: the masks alone say which records hold it, and a designation
        // that does scores 0.
        scan.universe->forEach(scan.begin, scan.end, [&](std::size_t i) {
            const auto item = static_cast<std::uint32_t>(i);
            if (mayHold(t.descrMask[i], qMask)) {
                lines.offer(Candidate::description(item, t.proxy[i]));
            } else if (mayHold(t.bauteilMask[i], qMask)) {
                lines.offer(Candidate::ranked(item, t.proxy[i], 0));
            }
        });
    } else {
        auto pass = [&](std::size_t i) {
            const FormView& f = formOf(i);
            return !plain
                   || ((!TwoForms || f.whole)
                       && (mayHold(t.descrMask[i], f.mask) || mayHold(t.bauteilMask[i], f.mask)));
        };
        auto fetch = [&](std::size_t i) {
            __builtin_prefetch(t.descrLower[i].data());
            __builtin_prefetch(t.bauteilLower[i].data());
        };
        scan.universe->forEach(scan.begin, scan.end, pass, fetch, [&](std::size_t i) {
            const auto item = static_cast<std::uint32_t>(i);
            const FormView& f = formOf(i);
            const bool whole = !TwoForms || f.whole;
            const std::string_view descr = t.descrLower[i];
            if (whole && mayHold(t.descrMask[i], f.mask)
                && findBytes(descr.data(), descr.size(), t.descrLower.readable(i), f.q)
                       != std::string_view::npos) {
                lines.offer(Candidate::description(item, t.proxy[i]));
                return;
            }
            const std::string_view name = t.bauteilLower[i];
            std::size_t first = 0;
            std::size_t score = 0;
            if (plain) {
                if (!whole || !mayHold(t.bauteilMask[i], f.mask) || !plainFuzzyHit(name, f.q, first, score)) {
                    return;
                }
            } else {
                if (!f.fuzzy->matches(name)) {
                    return;
                }
                first = f.scored.empty() ? std::string_view::npos : name.find(f.scored[0]);
                score = gapScore(name, f.scored, first == std::string_view::npos ? 0 : first);
            }
            lines.offer(Candidate::ranked(item, t.proxy[i], score));
        });
    }
    return lines.result();
}

template <bool TwoForms>
ChunkResult SearchEngine::scanFileNames(const ChunkScan& scan) const
{
    const FileNameList& fileNames = m_index.FileNames;
    const LineTexts texts = textsOf(kFileNames, *scan.list);
    // The exclusion pattern sees the real-case file name.
    FileLines lines(texts,
                    scan,
                    m_index.ExcludeExpr,
                    m_pathTables.proxy.data(),
                    [&fileNames](std::uint32_t item, std::string& real) {
                        fileNames.appendName(item, real);
                    });
    // A name is read as its line, the path, is shown: by whether the path is valid UTF-8.
    const std::array<FormView, 2> forms = {viewOf(scan.query->utf8), viewOf(scan.query->windows1252)};
    const std::uint8_t* valid = m_pathTables.valid.data();
    auto formOf = [&](std::size_t i) -> const FormView& {
        return forms[TwoForms && valid[i] == 0 ? 1 : 0];
    };
    const std::string_view q = forms[0].q;
    const std::uint64_t qMask = forms[0].mask;
    const std::uint64_t* nameMask = m_pathTables.nameMask.data();
    const bool plain = forms[0].fuzzy->isPlain();
    if (!TwoForms && q.size() == 1 && hasOwnBit(q[0])) {
        // One letter or digit: the mask says which names hold it, and each scores 0.
        scan.universe->forEach(scan.begin, scan.end, [&](std::size_t i) {
            if (mayHold(nameMask[i], qMask)) {
                lines.offer(i, 0);
            }
        });
    } else {
        auto pass = [&](std::size_t i) {
            const FormView& f = formOf(i);
            return !plain || ((!TwoForms || f.whole) && mayHold(nameMask[i], f.mask));
        };
        auto fetch = [&](std::size_t i) {
            __builtin_prefetch(fileNames.lower(i).data());
        };
        scan.universe->forEach(scan.begin, scan.end, pass, fetch, [&](std::size_t i) {
            const FormView& f = formOf(i);
            const std::string_view name = fileNames.lower(i);
            std::size_t first = 0;
            std::size_t v = 0;
            if (plain) {
                if (!plainFuzzyHit(name, f.q, first, v)) {
                    return;
                }
            } else {
                if (!f.fuzzy->matches(name)) {
                    return;
                }
                first = f.scored.empty() ? std::string_view::npos : name.find(f.scored[0]);
                v = first == std::string_view::npos ? kNoFirstByteScore : gapScore(name, f.scored, first);
            }
            lines.offer(i, v);
        });
    }
    return lines.result();
}

template <bool TwoForms>
ChunkResult SearchEngine::scanPaths(const ChunkScan& scan) const
{
    const PathList& list = *scan.list;
    const LineTexts texts = textsOf(kPaths, list);
    // The exclusion pattern sees the real-case path.
    FileLines lines(texts,
                    scan,
                    m_index.ExcludeExpr,
                    m_pathTables.proxy.data(),
                    [&list](std::uint32_t item, std::string& real) {
                        list.appendPath(item, real);
                    });
    // All paths start with the same folder. If q lies in it, it is at the same place in every
    // path, and no earlier occurrence can run past the folder's end: every path is a hit there.
    // Otherwise an occurrence ends past the folder, so the search may start just before its end.
    // With two forms of the query each has its own place in the folder and start.
    const std::size_t folder = m_pathTables.commonFolder;

    struct PathForm
    {
        std::string_view q;
        std::uint64_t mask = 0;
        bool whole = true;
        std::size_t inFolder = std::string_view::npos;
        std::size_t skip = 0;
    };

    auto pathForm = [&](const QueryForm& qf) {
        PathForm f{qf.q, byteMask(qf.q), qf.whole()};
        if (f.whole && scan.universe->items > 0 && folder >= f.q.size()) {
            f.inFolder = findBytes(list.lower(0).substr(0, folder), f.q);
        }
        f.skip = folder >= f.q.size() ? folder - f.q.size() + 1 : 0;
        return f;
    };
    const std::array<PathForm, 2> forms = {pathForm(scan.query->utf8), pathForm(scan.query->windows1252)};
    const std::uint8_t* valid = m_pathTables.valid.data();
    auto formOf = [&](std::size_t i) -> const PathForm& {
        return forms[TwoForms && valid[i] == 0 ? 1 : 0];
    };
    const std::uint64_t qMask = forms[0].mask;
    const std::size_t inFolder = forms[0].inFolder;
    if (!TwoForms && inFolder != std::string_view::npos) {
        scan.universe->forEach(scan.begin, scan.end, [&](std::size_t i) {
            lines.offer(i, inFolder + 1);
        });
    } else {
        const std::string_view pool = list.lowerPool();
        const std::uint64_t* pathMask = m_pathTables.pathMask.data();
        auto pass = [&](std::size_t i) {
            if constexpr (TwoForms) {
                const PathForm& f = formOf(i);
                return f.whole && (f.inFolder != std::string_view::npos || mayHold(pathMask[i], f.mask));
            }
            return mayHold(pathMask[i], qMask);
        };
        auto fetch = [&](std::size_t i) {
            const char* p = pool.data() + list.begin(i) + formOf(i).skip;
            __builtin_prefetch(p);
            __builtin_prefetch(p + 64);
        };
        scan.universe->forEach(scan.begin, scan.end, pass, fetch, [&](std::size_t i) {
            const PathForm& f = formOf(i);
            if (TwoForms && f.inFolder != std::string_view::npos) {
                lines.offer(i, f.inFolder + 1);
                return;
            }
            const std::size_t b = list.begin(i) + f.skip;
            const std::size_t at = findBytes(pool.data() + b, list.end(i) - b, pool.size() - b, f.q);
            if (at != std::string_view::npos) {
                lines.offer(i, f.skip + at + 1);
            }
        });
    }
    return lines.result();
}

void SearchEngine::scan(const std::vector<Chunk>& chunks,
                        const std::array<Universe, kSourceCount>& universes,
                        const Query& query,
                        const PathList& list,
                        bool eagerExclusion,
                        std::array<std::optional<TopLines>, kSourceCount>& tops)
{
    std::vector<ChunkResult> results(chunks.size());
    std::size_t work = 0;
    for (const Chunk& c : chunks) {
        work += c.end - c.begin;
    }
    auto task = [&](std::size_t c) {
        const Chunk& chunk = chunks[c];
        ChunkScan s;
        s.begin = chunk.begin;
        s.end = chunk.end;
        s.universe = &universes[chunk.source];
        s.query = &query;
        s.list = &list;
        s.eagerExclusion = eagerExclusion;
        results[c] = scanChunk(chunk.source, s);
    };
    // Waking the threads costs tens of microseconds: worth it only for a few chunks' work.
    if (m_pool && chunks.size() > 1 && work >= 2 * m_chunkItems) {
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
    }
}

void SearchEngine::runPartNumber(const std::string& text, FoundList& found)
{
    found.clear();
    m_counts = {};
    if (text.empty()) {
        m_partNumber.forget();
        return;
    }
    syncEntries();
    syncPaths(m_index.FileList);
    m_partNumber.run(partNumberInputs(), text, found, m_counts);
}

void SearchEngine::runAll(const std::string& text, FoundList& found)
{
    if (m_ranking == Ranking::PartNumber) {
        runPartNumber(text, found);
        return;
    }
    found.clear();
    m_counts = {};
    if (text.empty()) {
        return;
    }
    const PathList& list = m_index.FileList;
    syncEntries();
    syncPaths(list);

    Query query;
    // Both fuzzy sources use the same patterns; their error comes first.
    prepareQuery(text, /*fuzzy=*/true, query);

    std::array<Universe, kSourceCount> universes;
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        universes[s] = Universe{itemsOf(static_cast<Source>(s), list)};
    }

    std::array<LineTexts, kSourceCount> texts = {
        textsOf(kEntries, list), textsOf(kFileNames, list), textsOf(kPaths, list)};
    std::array<std::optional<TopLines>, kSourceCount> tops;
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        tops[s].emplace(texts[s]);
    }

    auto copyOut = [&](Source s, std::size_t& count) {
        const std::size_t before = found.size();
        tops[s]->copyOut(found, s == kEntries ? &m_index.Entries : nullptr);
        count = found.size() - before;
    };

    if (exclusionWorks(m_index.ExcludeExpr)) {
        std::vector<Chunk> chunks;
        for (std::size_t s = 0; s < kSourceCount; ++s) {
            const std::vector<Chunk> more = chunksOf(static_cast<Source>(s), universes[s]);
            chunks.insert(chunks.end(), more.begin(), more.end());
        }
        scan(chunks, universes, query, list, /*eagerExclusion=*/false, tops);
        copyOut(kEntries, m_counts.entries);
        copyOut(kFileNames, m_counts.fileNames);
        copyOut(kPaths, m_counts.paths);
    } else {
        // The failed exclusion pattern raises at the first hit of source 2 or 3; run them one
        // after the other on this thread so that the lines before it are in `found`.
        scan(chunksOf(kEntries, universes[kEntries]), universes, query, list, false, tops);
        copyOut(kEntries, m_counts.entries);
        for (const Source s : {kFileNames, kPaths}) {
            const std::vector<Chunk> whole = {{s, 0, universes[s].items}};
            scan(whole, universes, query, list, /*eagerExclusion=*/true, tops);
            copyOut(s, s == kFileNames ? m_counts.fileNames : m_counts.paths);
        }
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
    prepareQuery(text, /*fuzzy=*/source != kPaths, query);
    std::array<Universe, kSourceCount> universes;
    universes[source] = Universe{itemsOf(source, list)};
    const LineTexts texts = textsOf(source, list);
    std::array<std::optional<TopLines>, kSourceCount> tops;
    tops[source].emplace(texts);
    const bool eager = source != kEntries && !exclusionWorks(m_index.ExcludeExpr);
    const std::vector<Chunk> chunks = eager ? std::vector<Chunk>{{source, 0, universes[source].items}}
                                            : chunksOf(source, universes[source]);
    scan(chunks, universes, query, list, eager, tops);
    tops[source]->copyOut(found, source == kEntries ? &m_index.Entries : nullptr);
}

}  // namespace dsl::detail

namespace dsl {

std::size_t searchTextLength(std::string_view text)
{
    if (!isValidUtf8(text)) {
        return text.size();
    }
    std::size_t n = 0;
    for (const char c : text) {
        // Every byte but a continuation byte (10xxxxxx) starts a character.
        n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return n;
}

std::string searchTextTooLongMessage()
{
    return "Der Suchtext ist länger als " + std::to_string(kMaxSearchTextLength) + " Zeichen";
}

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

Searcher::Searcher(const Searcher& from, const LibraryIndex& index)
    : m_engine(std::make_unique<SearchEngine>(*from.m_engine, index))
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

void Searcher::setRanking(Ranking ranking)
{
    m_engine->setRanking(ranking);
}

Ranking Searcher::ranking() const
{
    return m_engine->ranking();
}

void Searcher::entrySaved(const TdbEintrag* entry)
{
    m_engine->entrySaved(entry);
}

void Searcher::listReplaced(const PathList& before)
{
    m_engine->listReplaced(before);
}

void Searcher::libraryChanged(const IndexRowChanges& rows)
{
    m_engine->libraryChanged(rows);
}

std::size_t Searcher::fullBuilds() const
{
    return m_engine->fullBuilds();
}

}  // namespace dsl
