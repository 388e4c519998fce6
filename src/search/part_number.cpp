#include "search/part_number.h"

#include "index/library_index.h"
#include "platform/latin_collation.h"
#include "platform/text.h"
#include "search/byte_scan.h"
#include "search/gap_score.h"
#include "search/part_text.h"
#include "search/search_tables.h"
#include "search/top_lines.h"
#include "search/work_pool.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

// How the tiers become candidate ranks: tier << 24, then (tier 8) the gap score and the
// designation's length, or (other tiers) the length, each cut to 12 bits. A rank is never 0
// (the description-hit rank of the classic lines) nor Candidate::kIrregular, so lines of equal
// rank are ordered by their texts exactly as the classic ranking orders lines of equal keys.

namespace dsl::detail {

namespace {

// Texts whose hits are kept, as in the classic search: one level per character typed.
constexpr std::size_t kMaxLevels = 32;

// Below this many items a table is built on the calling thread alone.
constexpr std::size_t kParallelBuildMin = 16384;

constexpr std::uint32_t kTierShift = 24;
constexpr std::uint32_t kFieldMax = 4095;  // 12 bits

enum Source : std::size_t { kEntries = 0, kFileNames = 1, kPaths = 2, kSourceCount = 3 };

enum EntryTier : std::uint32_t {
    kEqual = 1,
    kStartsWithText = 2,
    kTextStartsWith = 3,
    kCoreNumber = 4,
    kBoundary = 5,
    kDescrWord = 6,
    kDescrWordStart = 7,
    kFuzzy = 8,
    kDescrInside = 9,
};

enum NameTier : std::uint32_t { kBaseEqual = 1, kBaseStarts = 2, kNameFuzzy = 3 };

std::uint32_t field(std::size_t v)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(v, kFieldMax));
}

std::uint32_t entryRank(std::uint32_t tier, std::size_t length, std::size_t score)
{
    if (tier == kFuzzy) {
        return (tier << kTierShift) | (field(score) << 12) | field(length);
    }
    if (tier == kTextStartsWith) {
        // The longest order code of the text is the most of it: IRLZ44N before IRLZ44.
        return (tier << kTierShift) | ((kFieldMax - field(length)) << 12);
    }
    return (tier << kTierShift) | (field(length) << 12);
}

std::uint32_t fileRank(std::uint32_t tier, std::size_t score)
{
    return (tier << kTierShift)
           | static_cast<std::uint32_t>(std::min<std::size_t>(score, (1u << kTierShift) - 1));
}

bool marked(std::string_view marks, std::size_t at, std::uint8_t bits)
{
    return (static_cast<std::uint8_t>(marks[at]) & bits) != 0;
}

// Items of one source: one bit each.
struct Bits
{
    std::vector<std::uint64_t> words;
    std::size_t count = 0;  // bits set, where counted

    void reset(std::size_t items)
    {
        words.assign((items + 63) / 64, 0);
        count = 0;
    }

    void set(std::size_t i) { words[i >> 6] |= std::uint64_t{1} << (i & 63); }

    bool test(std::size_t i) const { return ((words[i >> 6] >> (i & 63)) & 1u) != 0; }
};

// Runs work(begin, end) over [0, n) in pieces, on the pool when there is one and n is large.
template <class Work>
void inParallel(WorkPool* pool, std::size_t n, Work&& work)
{
    const std::size_t tasks = pool == nullptr || n < kParallelBuildMin ? 1 : pool->threads() * 4;
    if (tasks == 1) {
        work(0, n);
        return;
    }
    pool->run(tasks, [&](std::size_t t) {
        work(n * t / tasks, n * (t + 1) / tasks);
    });
}

// Fills `text` (and `marks` when not null) with one string per item, made by
// make(i, text, marks), in parallel pieces that are then put together.
template <class Make>
void buildPool(WorkPool* pool, std::size_t n, StringPool& text, StringPool* marks, Make&& make)
{
    const std::size_t tasks = pool == nullptr || n < kParallelBuildMin ? 1 : pool->threads() * 4;

    struct Piece
    {
        std::string text;
        std::string marks;
    };

    std::vector<Piece> pieces(tasks);
    std::vector<std::size_t> sizes(n);
    auto work = [&](std::size_t t) {
        Piece& piece = pieces[t];
        for (std::size_t i = n * t / tasks; i < n * (t + 1) / tasks; ++i) {
            const std::size_t before = piece.text.size();
            make(i, piece.text, marks != nullptr ? &piece.marks : nullptr);
            sizes[i] = piece.text.size() - before;
        }
    };
    if (tasks == 1) {
        work(0);
    } else {
        pool->run(tasks, work);
    }
    text.assignSizes(sizes);
    if (marks != nullptr) {
        marks->assignSizes(sizes);
    }
    for (std::size_t t = 0; t < tasks; ++t) {
        const std::size_t first = n * t / tasks;
        if (first >= n || pieces[t].text.empty()) {
            continue;
        }
        std::copy(pieces[t].text.begin(), pieces[t].text.end(), text.data(first));
        if (marks != nullptr) {
            std::copy(pieces[t].marks.begin(), pieces[t].marks.end(), marks->data(first));
        }
    }
}

// Byte mask of the bytes of `text` at which `marks` has one of `bits`.
std::uint64_t markedMask(std::string_view text, std::string_view marks, std::uint8_t bits)
{
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (marked(marks, k, bits)) {
            mask |= std::uint64_t{1} << byteBit(static_cast<unsigned char>(text[k]));
        }
    }
    return mask;
}

// True when position `at` of a text with `marks` (of size n) ends a word.
bool endsWord(std::string_view marks, std::size_t at)
{
    return at == marks.size() || marked(marks, at, kWordStartMark);
}

// The best description tier of `q` in a normalised description: kDescrWord, kDescrWordStart,
// kDescrInside, or 0 when it does not hold q.
std::uint32_t
descrTier(std::string_view descr, std::string_view marks, std::size_t readable, std::string_view q)
{
    std::uint32_t best = 0;
    std::size_t from = 0;
    while (from + q.size() <= descr.size()) {
        const std::size_t at = findBytes(descr.data() + from, descr.size() - from, readable - from, q);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t p = from + at;
        if (marked(marks, p, kWordStartMark)) {
            if (endsWord(marks, p + q.size())) {
                return kDescrWord;
            }
            best = kDescrWordStart;
        } else if (best == 0) {
            best = kDescrInside;
        }
        from = p + 1;
    }
    return best;
}

// True when the designation holds q from a word or number start after its first byte.
bool holdsAtBoundary(std::string_view d, std::string_view marks, std::string_view q)
{
    std::size_t from = 1;
    while (from + q.size() <= d.size()) {
        const std::size_t at = d.find(q, from);
        if (at == std::string_view::npos) {
            return false;
        }
        if (marked(marks, at, kWordStartMark | kNumberStartMark)) {
            return true;
        }
        from = at + 1;
    }
    return false;
}

}  // namespace

// How a normalised file name starts, for one-byte texts.
struct NameStart
{
    char first = 0;         // its first byte (0 when empty)
    std::uint8_t base = 0;  // bytes of its base name: 0, 1, or 2 for more
};

struct PartNumberSearch::Tables
{
    // What they were made from.
    std::uint64_t changeCount = 0;
    const PathList* list = nullptr;
    std::size_t entries = 0;
    std::size_t paths = 0;
    std::size_t pathBytes = 0;
    std::size_t names = 0;
    std::size_t commonFolder = 0;

    // Entries, position for position: normalised designation and description with marks.
    StringPool bauteil;
    StringPool bauteilMarks;
    StringPool descr;
    StringPool descrMarks;
    std::vector<std::uint64_t> bauteilMask;    // byteMask of bauteil
    std::vector<std::uint64_t> boundaryMask;   // bytes of bauteil at a word or number start
    std::vector<std::uint64_t> descrMask;      // byteMask of descr
    std::vector<std::uint64_t> wordStartMask;  // bytes of descr at a word start
    std::vector<std::uint64_t> oneByteWords;   // bytes of descr that are a whole word alone
    std::vector<std::uint8_t> placeholder;     // bauteil holds a lower-case "x"
    std::vector<char> bauteilFirst;            // bauteil's first byte (0 when empty)
    // Core numbers to the entries whose core matches them (coresMatch): each whole core, and
    // each end of it of three bytes or more that only digits precede ("741" of "1741").
    std::unordered_map<std::string, std::vector<std::uint32_t>> byCore;

    // Paths: the normalised common folder, and each path's normalised rest after it. The
    // normalised file name is the end of the rest (a folder ends in a dropped separator, so the
    // two normalise apart), its base name the start of that.
    std::string folder;
    StringPool rest;
    std::vector<std::uint32_t> nameBytes;
    std::vector<std::uint32_t> baseBytes;
    std::vector<std::uint64_t> restMask;
    std::vector<std::uint64_t> nameMask;
    std::vector<NameStart> nameStart;

    bool current(const LibraryIndex& index, const PathList& l, const PathTables& pt) const
    {
        return changeCount == index.changeCount && list == &l && entries == index.Entries.size()
               && paths == l.size() && pathBytes == l.textBytes() && names == index.FileNames.size()
               && commonFolder == pt.commonFolder;
    }

    void build(const PartNumberInputs& in);
    void buildEntries(const PartNumberInputs& in);
    void buildPaths(const PartNumberInputs& in);

    std::string_view name(std::size_t i) const
    {
        const std::string_view r = rest[i];
        return r.substr(r.size() - nameBytes[i]);
    }
};

void PartNumberSearch::Tables::build(const PartNumberInputs& in)
{
    const LibraryIndex& index = in.index;
    changeCount = index.changeCount;
    list = &index.FileList;
    entries = index.Entries.size();
    paths = index.FileList.size();
    pathBytes = index.FileList.textBytes();
    names = index.FileNames.size();
    commonFolder = in.pathTables.commonFolder;
    buildEntries(in);
    buildPaths(in);
}

void PartNumberSearch::Tables::buildEntries(const PartNumberInputs& in)
{
    const auto& es = in.index.Entries;
    const std::size_t n = es.size();
    buildPool(in.pool, n, bauteil, &bauteilMarks, [&](std::size_t i, std::string& out, std::string* marks) {
        const std::string& b = es[i]->Bauteil();
        normalizePartText(b, isValidUtf8(b), out, marks);
    });
    buildPool(in.pool, n, descr, &descrMarks, [&](std::size_t i, std::string& out, std::string* marks) {
        const std::string& d = es[i]->Descr();
        normalizePartText(d, isValidUtf8(d), out, marks);
    });
    bauteilMask.assign(n, 0);
    boundaryMask.assign(n, 0);
    descrMask.assign(n, 0);
    wordStartMask.assign(n, 0);
    oneByteWords.assign(n, 0);
    placeholder.assign(n, 0);
    bauteilFirst.assign(n, 0);
    inParallel(in.pool, n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view b = bauteil[i];
            const std::string_view bm = bauteilMarks[i];
            const std::string_view d = descr[i];
            const std::string_view dm = descrMarks[i];
            bauteilMask[i] = byteMask(b);
            bauteilFirst[i] = b.empty() ? '\0' : b[0];
            boundaryMask[i] = markedMask(b.substr(std::min<std::size_t>(1, b.size())),
                                         bm.substr(std::min<std::size_t>(1, bm.size())),
                                         kWordStartMark | kNumberStartMark);
            descrMask[i] = byteMask(d);
            wordStartMask[i] = markedMask(d, dm, kWordStartMark);
            std::uint64_t one = 0;
            for (std::size_t k = 0; k < d.size(); ++k) {
                if (marked(dm, k, kWordStartMark) && endsWord(dm, k + 1)) {
                    one |= std::uint64_t{1} << byteBit(static_cast<unsigned char>(d[k]));
                }
            }
            oneByteWords[i] = one;
            const bool hasPlaceholder = std::any_of(bm.begin(), bm.end(), [](char m) {
                return (static_cast<std::uint8_t>(m) & kPlaceholderMark) != 0;
            });
            placeholder[i] = hasPlaceholder ? 1 : 0;
        }
    });
    byCore.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view core = coreNumber(bauteil[i], bauteilMarks[i]);
        const auto item = static_cast<std::uint32_t>(i);
        // The core, and each end of it of three bytes or more that only digits precede.
        for (std::size_t k = 0; k < core.size() && (k == 0 || core.size() - k >= 3); ++k) {
            if (k > 0 && !(core[k - 1] >= '0' && core[k - 1] <= '9')) {
                break;
            }
            byCore[std::string(core.substr(k))].push_back(item);
        }
    }
}

void PartNumberSearch::Tables::buildPaths(const PartNumberInputs& in)
{
    const PathList& l = in.index.FileList;
    const std::size_t n = l.size();
    folder.clear();
    if (n > 0) {
        const std::string_view f = l.lower(0).substr(0, commonFolder);
        normalizePartText(f, isValidUtf8(l.lower(0)), folder, nullptr);
    }
    nameBytes.assign(n, 0);
    baseBytes.assign(n, 0);
    buildPool(in.pool, n, rest, nullptr, [&](std::size_t i, std::string& out, std::string*) {
        const std::string_view p = l.lower(i);
        const bool utf8 = in.pathTables.valid[i] != 0;
        const std::string_view name = l.fileNameLower(i);
        const std::string_view between = p.substr(commonFolder, p.size() - commonFolder - name.size());
        normalizePartText(between, utf8, out, nullptr);
        const std::size_t nameAt = out.size();
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) {
            normalizePartText(name.substr(0, dot), utf8, out, nullptr);
            baseBytes[i] = static_cast<std::uint32_t>(out.size() - nameAt);
            out.resize(nameAt);
        }
        normalizePartText(name, utf8, out, nullptr);
        nameBytes[i] = static_cast<std::uint32_t>(out.size() - nameAt);
        if (dot == std::string_view::npos) {
            baseBytes[i] = nameBytes[i];
        }
    });
    restMask.assign(n, 0);
    nameMask.assign(n, 0);
    nameStart.assign(n, {});
    inParallel(in.pool, n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view nm = name(i);
            restMask[i] = byteMask(rest[i]);
            nameMask[i] = byteMask(nm);
            nameStart[i] = {nm.empty() ? '\0' : nm[0],
                            static_cast<std::uint8_t>(std::min<std::uint32_t>(baseBytes[i], 2))};
        }
    });
}

struct PartNumberSearch::Level
{
    std::string q;  // normalised
    // The items of each source that passed its test, where `kept` says so; elsewhere every
    // item counts (keeping them would restrict nothing: a one-byte text's hits are what the
    // masks say, and a text in the common folder is in every path).
    std::array<Bits, kSourceCount> hits;
    std::array<bool, kSourceCount> kept{};
};

namespace {

// What the scan of one chunk works on.
struct Scan
{
    Source source = kEntries;
    std::size_t begin = 0;
    std::size_t end = 0;
    const Bits* universe = nullptr;  // null: every item
    Bits* hits = nullptr;            // receives the items that passed the source's test
    bool eagerExclusion = false;
    std::size_t work = 0;  // about how many items read in order the scan costs
};

struct ScanResult
{
    std::vector<Candidate> kept;
    std::size_t hits = 0;
};

// Calls pass(i) for the items of [begin, end) in `universe` (all when null), 64 at a time;
// fetch(i) for those that pass, then body(i) for them, so that their memory reads overlap.
template <class Pass, class Fetch, class Body>
void forEachItem(
    const Bits* universe, std::size_t begin, std::size_t end, Pass&& pass, Fetch&& fetch, Body&& body)
{
    for (std::size_t base = begin & ~std::size_t{63}; base < end; base += 64) {
        std::uint64_t bits = universe != nullptr ? universe->words[base / 64] : ~std::uint64_t{0};
        if (base < begin) {
            bits &= ~std::uint64_t{0} << (begin - base);
        }
        if (end - base < 64) {
            bits &= (std::uint64_t{1} << (end - base)) - 1;
        }
        forEachPassingBit(base, bits, pass, fetch, body);
    }
}

// Calls body(i) for the items of [begin, end) in `universe` (all when null), ascending; for
// scans that read only tables front to back.
template <class Body>
void forEachItem(const Bits* universe, std::size_t begin, std::size_t end, Body&& body)
{
    for (std::size_t base = begin & ~std::size_t{63}; base < end; base += 64) {
        std::uint64_t bits = universe != nullptr ? universe->words[base / 64] : ~std::uint64_t{0};
        if (base < begin) {
            bits &= ~std::uint64_t{0} << (begin - base);
        }
        if (end - base < 64) {
            bits &= (std::uint64_t{1} << (end - base)) - 1;
        }
        while (bits != 0) {
            body(base + static_cast<std::size_t>(__builtin_ctzll(bits)));
            bits &= bits - 1;
        }
    }
}

// The kept lines of one chunk, every hit counted and marked.
class ChunkLines
{
public:
    ChunkLines(const LineTexts& texts, Bits* hits)
        : m_top(texts)
        , m_hits(hits)
    {}

    void hit(std::size_t i)
    {
        ++m_count;
        if (m_hits != nullptr) {
            m_hits->set(i);
        }
    }

    template <class Admit>
    void offer(std::size_t i, const Candidate& c, Admit&& admit)
    {
        hit(i);
        m_top.offer(c, admit);
    }

    void offer(std::size_t i, const Candidate& c)
    {
        hit(i);
        m_top.offer(c);
    }

    ScanResult result() const { return {m_top.kept(), m_count}; }

    std::string& scratch() { return m_scratch; }

    // The rank a candidate must beat to be kept: that of the worst kept line once 31 are kept.
    // A candidate of a worse rank can neither be kept nor merge with a kept line.
    std::uint32_t rankToBeat() const
    {
        const std::vector<Candidate>& kept = m_top.kept();
        return kept.size() == kMaxLinesPerSource ? kept.back().rank
                                                 : std::numeric_limits<std::uint32_t>::max();
    }

private:
    std::string m_scratch;  // the real text the exclusion pattern sees
    TopLines m_top;
    Bits* m_hits;
    std::size_t m_count = 0;
};

}  // namespace

// One keystroke's work, over the tables.
class PartNumberRun
{
public:
    // `q` is the normalised text, `marks` its marks.
    PartNumberRun(const PartNumberInputs& in,
                  const PartNumberSearch::Tables& t,
                  std::string q,
                  std::string marks)
        : m_in(in)
        , m_t(t)
        , m_q(std::move(q))
        , m_marks(std::move(marks))
        , m_qMask(byteMask(m_q))
        , m_texts{LineTexts(in.entryTables.text, in.entryTables.valid, in.latin, *in.index.collator),
                  LineTexts(in.index.FileList, in.pathTables.valid, in.latin, *in.index.collator),
                  LineTexts(in.index.FileList, in.pathTables.valid, in.latin, *in.index.collator)}
    {
        findCoreHits();
        // Where q lies in the common folder every path holds it there; where a start of q ends
        // the folder, a path whose rest goes on with the remainder holds it across the border.
        const std::string_view folder = t.folder;
        m_inFolder = folder.find(m_q);
        for (std::size_t k = std::min(m_q.size() - 1, folder.size()); k >= 1; --k) {
            if (folder.ends_with(std::string_view(m_q).substr(0, k))) {
                m_borderSplits.push_back(k);
                m_splitMasks.push_back(byteMask(std::string_view(m_q).substr(k)));
            }
        }
    }

    const Bits& coreHits() const { return m_coreHits; }

    // The text lies in the folder every path starts with: every path holds it.
    bool inFolder() const { return m_inFolder != std::string::npos; }

    const LineTexts& texts(Source s) const { return m_texts[s]; }

    std::size_t items(Source s) const
    {
        switch (s) {
        case kEntries:
            return m_in.index.Entries.size();
        case kFileNames:
            return std::min(m_in.index.FileNames.size(), m_in.index.FileList.size());
        default:
            return m_in.index.FileList.size();
        }
    }

    ScanResult scan(const Scan& s) const
    {
        switch (s.source) {
        case kEntries:
            return scanEntries(s);
        case kFileNames:
            return scanFileNames(s);
        default:
            return scanPaths(s);
        }
    }

private:
    void findCoreHits()
    {
        m_coreHits.reset(m_in.index.Entries.size());
        const std::string_view core = coreNumber(m_q, m_marks);
        if (core.empty()) {
            return;
        }
        const auto it = m_t.byCore.find(std::string(core));
        if (it != m_t.byCore.end()) {
            for (const std::uint32_t i : it->second) {
                m_coreHits.set(i);
            }
        }
    }

    // A designation the typed text may start with as with an order code: a part number itself,
    // three characters at least with a digit among them. The generic symbols (L, C, R, D, VS,
    // AC) start half of all texts and say nothing of them.
    static bool isOrderCodeStem(std::string_view d)
    {
        return d.size() >= 3 && std::any_of(d.begin(), d.end(), [](char c) {
                   return c >= '0' && c <= '9';
               });
    }

    std::uint32_t entryTier(std::size_t i, std::size_t& score) const
    {
        const PartNumberSearch::Tables& t = m_t;
        const std::string_view q = m_q;
        const std::string_view d = t.bauteil[i];
        const std::string_view dm = t.bauteilMarks[i];
        const bool inBauteil = mayHold(t.bauteilMask[i], m_qMask);
        if (inBauteil && d.starts_with(q)) {
            return d.size() == q.size() ? kEqual : kStartsWithText;
        }
        if ((isOrderCodeStem(d) && mayHold(m_qMask, t.bauteilMask[i]) && q.starts_with(d))
            || (t.placeholder[i] != 0 && startsWithPlaceholderDesignation(q, d, dm))) {
            return kTextStartsWith;
        }
        if (m_coreHits.test(i)) {
            return kCoreNumber;
        }
        if (inBauteil && holdsAtBoundary(d, dm, q)) {
            return kBoundary;
        }
        const std::uint32_t inDescr = mayHold(t.descrMask[i], m_qMask)
                                          ? descrTier(t.descr[i], t.descrMarks[i], t.descr.readable(i), q)
                                          : 0;
        if (inDescr == kDescrWord || inDescr == kDescrWordStart) {
            return inDescr;
        }
        std::size_t first = 0;
        if (inBauteil && plainFuzzyHit(d, q, first, score)) {
            return kFuzzy;
        }
        return inDescr;
    }

    // One letter or digit: the masks decide every tier.
    std::uint32_t entryTierOfByte(std::size_t i) const
    {
        const PartNumberSearch::Tables& t = m_t;
        const std::uint64_t bit = m_qMask;
        if (t.bauteilFirst[i] == m_q[0]) {
            return t.bauteil[i].size() == 1 ? kEqual : kStartsWithText;
        }
        if (m_coreHits.test(i)) {
            return kCoreNumber;
        }
        if (mayHold(t.boundaryMask[i], bit)) {
            return kBoundary;
        }
        if (mayHold(t.oneByteWords[i], bit)) {
            return kDescrWord;
        }
        if (mayHold(t.wordStartMask[i], bit)) {
            return kDescrWordStart;
        }
        if (mayHold(t.bauteilMask[i], bit)) {
            return kFuzzy;  // score 0
        }
        return mayHold(t.descrMask[i], bit) ? std::uint32_t{kDescrInside} : 0u;
    }

    ScanResult scanEntries(const Scan& s) const
    {
        const PartNumberSearch::Tables& t = m_t;
        const EntryTables& et = m_in.entryTables;
        ChunkLines lines(m_texts[kEntries], s.hits);
        const bool oneByte = m_q.size() == 1 && hasOwnBit(m_q[0]);
        auto pass = [&](std::size_t i) {
            return mayHold(t.bauteilMask[i], m_qMask) || mayHold(t.descrMask[i], m_qMask)
                   || m_coreHits.test(i) || t.placeholder[i] != 0 || mayHold(m_qMask, t.bauteilMask[i]);
        };
        // Without a designation hit an entry ranks in a description tier at best; once 31 better
        // lines are kept its description need not be read. It still counts as a hit, which
        // only widens what the next keystroke scans.
        const std::uint32_t descriptionRank = entryRank(kDescrWord, 0, 0);
        auto onlyDescription = [&](std::size_t i) {
            return !mayHold(t.bauteilMask[i], m_qMask) && !m_coreHits.test(i) && t.placeholder[i] == 0
                   && !mayHold(m_qMask, t.bauteilMask[i]);
        };
        auto fetch = [&](std::size_t i) {
            if (!oneByte) {
                __builtin_prefetch(t.bauteil[i].data());
                if (lines.rankToBeat() > descriptionRank) {
                    __builtin_prefetch(t.descr[i].data());
                }
            }
        };
        forEachItem(s.universe, s.begin, s.end, pass, fetch, [&](std::size_t i) {
            if (!oneByte && lines.rankToBeat() < descriptionRank && onlyDescription(i)) {
                lines.hit(i);
                return;
            }
            std::size_t score = 0;
            const std::uint32_t tier =
                oneByte && t.placeholder[i] == 0 ? entryTierOfByte(i) : entryTier(i, score);
            if (tier == 0) {
                return;
            }
            const auto item = static_cast<std::uint32_t>(i);
            lines.offer(i,
                        Candidate{et.proxy[i], entryRank(tier, t.bauteil[i].size(), score), item, item, 0});
        });
        return lines.result();
    }

    // A file line is kept only when the exclusion pattern does not match its real-case text
    // (as in the classic file searches: tested only for a line that would be kept, or at every
    // hit when the pattern failed to compile, so that it raises at the first).
    template <class AppendReal>
    void offerFile(
        ChunkLines& lines, const Scan& s, std::size_t i, std::uint32_t rank, AppendReal&& appendReal) const
    {
        const auto item = static_cast<std::uint32_t>(i);
        const Candidate c{m_in.pathTables.proxy[i], rank, item, item, 0};
        std::string& real = lines.scratch();
        auto excluded = [&](std::uint32_t k) {
            real.clear();
            appendReal(k, real);
            return m_in.index.ExcludeExpr.matches(real);
        };
        if (!s.eagerExclusion) {
            lines.offer(i, c, [&](const Candidate& kept) {
                return !excluded(kept.first);
            });
        } else if (excluded(item)) {
            lines.hit(i);
        } else {
            lines.offer(i, c);
        }
    }

    ScanResult scanFileNames(const Scan& s) const
    {
        const PartNumberSearch::Tables& t = m_t;
        const FileNameList& fileNames = m_in.index.FileNames;
        auto appendReal = [&fileNames](std::uint32_t k, std::string& real) {
            fileNames.appendName(k, real);
        };
        ChunkLines lines(m_texts[kFileNames], s.hits);
        const std::string_view q = m_q;
        const bool oneByte = q.size() == 1 && hasOwnBit(q[0]);
        auto pass = [&](std::size_t i) {
            return mayHold(t.nameMask[i], m_qMask);
        };
        // A name that does not start with q[0] ranks among the rest at best; once 31 better lines
        // are kept it need not be read (it still counts as a hit, which only widens what the
        // next keystroke scans).
        const std::uint32_t restRank = fileRank(kNameFuzzy, 0);
        auto onlyRest = [&](std::size_t i) {
            return t.nameStart[i].first != q[0] && lines.rankToBeat() < restRank;
        };
        auto fetch = [&](std::size_t i) {
            if (!onlyRest(i)) {
                __builtin_prefetch(t.name(i).data());
            }
        };
        if (oneByte) {
            // The masks and the first bytes decide: every hit scores 0.
            forEachItem(s.universe, s.begin, s.end, [&](std::size_t i) {
                if (!pass(i)) {
                    return;
                }
                const NameStart start = t.nameStart[i];
                const bool starts = start.first == q[0] && start.base != 0;
                const NameTier tier = !starts ? kNameFuzzy : start.base == 1 ? kBaseEqual : kBaseStarts;
                offerFile(lines, s, i, fileRank(tier, 0), appendReal);
            });
            return lines.result();
        }
        forEachItem(s.universe, s.begin, s.end, pass, fetch, [&](std::size_t i) {
            if (onlyRest(i)) {
                lines.hit(i);
                return;
            }
            const std::string_view name = t.name(i);
            std::uint32_t rank = 0;
            if (name.starts_with(q) && t.baseBytes[i] >= q.size()) {
                rank = fileRank(t.baseBytes[i] == q.size() ? kBaseEqual : kBaseStarts, 0);
            } else {
                std::size_t first = 0;
                std::size_t score = 0;
                if (!plainFuzzyHit(name, q, first, score)) {
                    return;
                }
                rank = fileRank(kNameFuzzy, score);
            }
            offerFile(lines, s, i, rank, appendReal);
        });
        return lines.result();
    }

    ScanResult scanPaths(const Scan& s) const
    {
        const PartNumberSearch::Tables& t = m_t;
        const PathList& list = m_in.index.FileList;
        auto appendReal = [&list](std::uint32_t k, std::string& real) {
            list.appendPath(k, real);
        };
        ChunkLines lines(m_texts[kPaths], s.hits);
        const std::string_view q = m_q;
        const std::size_t folder = t.folder.size();
        auto rankAt = [](std::size_t position0) {
            return static_cast<std::uint32_t>(std::min<std::size_t>(position0 + 1, 0x7FFF'FFFF));
        };
        if (m_inFolder != std::string::npos) {
            const std::uint32_t rank = rankAt(m_inFolder);
            forEachItem(s.universe, s.begin, s.end, [&](std::size_t i) {
                offerFile(lines, s, i, rank, appendReal);
            });
            return lines.result();
        }
        auto pass = [&](std::size_t i) {
            if (mayHold(t.restMask[i], m_qMask)) {
                return true;
            }
            return std::any_of(m_splitMasks.begin(), m_splitMasks.end(), [&](std::uint64_t m) {
                return mayHold(t.restMask[i], m);
            });
        };
        auto fetch = [&](std::size_t i) {
            __builtin_prefetch(t.rest[i].data());
        };
        forEachItem(s.universe, s.begin, s.end, pass, fetch, [&](std::size_t i) {
            const std::string_view r = t.rest[i];
            for (const std::size_t k : m_borderSplits) {
                if (r.starts_with(q.substr(k))) {
                    offerFile(lines, s, i, rankAt(folder - k), appendReal);
                    return;
                }
            }
            if (!mayHold(t.restMask[i], m_qMask)) {
                return;
            }
            const std::size_t at = findBytes(r.data(), r.size(), t.rest.readable(i), q);
            if (at != std::string_view::npos) {
                offerFile(lines, s, i, rankAt(folder + at), appendReal);
            }
        });
        return lines.result();
    }

    const PartNumberInputs& m_in;
    const PartNumberSearch::Tables& m_t;
    std::string m_q;
    std::string m_marks;
    std::uint64_t m_qMask;
    std::array<LineTexts, kSourceCount> m_texts;
    Bits m_coreHits;
    std::size_t m_inFolder = std::string::npos;
    std::vector<std::size_t> m_borderSplits;  // k: the folder ends with q's first k bytes, longest first
    std::vector<std::uint64_t> m_splitMasks;  // byteMask of q's bytes after each of them
};

PartNumberSearch::PartNumberSearch() = default;
PartNumberSearch::~PartNumberSearch() = default;

void PartNumberSearch::forget()
{
    m_levels.clear();
}

void PartNumberSearch::prepare(const PartNumberInputs& in)
{
    if (m_tables && m_tables->current(in.index, in.index.FileList, in.pathTables)) {
        return;
    }
    m_levels.clear();
    m_tables = std::make_unique<Tables>();
    m_tables->build(in);
}

void PartNumberSearch::run(const PartNumberInputs& in,
                           const std::string& text,
                           FoundList& found,
                           SourceCounts& counts)
{
    found.clear();
    counts = {};
    std::string q;
    std::string marks;
    normalizePartText(text, isValidUtf8(text), q, &marks);
    if (q.empty()) {
        m_levels.clear();
        return;
    }
    prepare(in);
    const PartNumberRun run(in, *m_tables, q, std::move(marks));

    std::size_t keep = 0;
    while (keep < m_levels.size() && q.starts_with(m_levels[keep].q)) {
        ++keep;
    }
    m_levels.resize(keep);
    const Level* base = keep > 0 ? &m_levels.back() : nullptr;
    Level next;
    next.q = q;
    // The items each source scans: all, or the hits of the text this one extends; for entries
    // with the core matches, which need not be hits of the shorter text.
    std::array<const Bits*, kSourceCount> universes = {nullptr, nullptr, nullptr};
    Bits entryUniverse;
    const bool oneByte = q.size() == 1 && hasOwnBit(q[0]);
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        next.kept[s] = !oneByte && !(s == kPaths && run.inFolder());
        if (next.kept[s]) {
            next.hits[s].reset(run.items(static_cast<Source>(s)));
        }
        if (base != nullptr && base->kept[s]) {
            universes[s] = &base->hits[s];
        }
    }
    if (universes[kEntries] != nullptr) {
        entryUniverse = base->hits[kEntries];
        const Bits& core = run.coreHits();
        for (std::size_t w = 0; w < entryUniverse.words.size(); ++w) {
            entryUniverse.words[w] |= core.words[w];
        }
        universes[kEntries] = &entryUniverse;
    }

    auto chunksOf = [&](Source s, std::vector<Scan>& chunks, bool eager) {
        const std::size_t items = run.items(s);
        if (items == 0) {
            return;
        }
        const std::size_t threads = in.pool != nullptr ? in.pool->threads() : 1;
        const std::size_t work = universes[s] != nullptr ? std::min(items, (base->hits[s].count + 1) * 8)
                                                         : items;  // scattered hits cost more
        const std::size_t wanted =
            eager ? 1 : std::clamp<std::size_t>((work + in.chunkItems - 1) / in.chunkItems, 1, threads * 3);
        const std::size_t words = (items + 63) / 64;
        const std::size_t count = std::min(wanted, words);
        for (std::size_t c = 0; c < count; ++c) {
            Scan scan;
            scan.source = s;
            scan.begin = words * c / count * 64;
            scan.end = std::min(words * (c + 1) / count * 64, items);
            scan.universe = universes[s];
            scan.hits = next.kept[s] ? &next.hits[s] : nullptr;
            scan.eagerExclusion = eager;
            scan.work = work * (scan.end - scan.begin) / items;
            chunks.push_back(scan);
        }
    };

    std::array<std::optional<TopLines>, kSourceCount> tops;
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        tops[s].emplace(run.texts(static_cast<Source>(s)));
    }
    auto scanAll = [&](const std::vector<Scan>& chunks) {
        std::vector<ScanResult> results(chunks.size());
        auto task = [&](std::size_t c) {
            results[c] = run.scan(chunks[c]);
        };
        std::size_t work = 0;
        for (const Scan& c : chunks) {
            work += c.work;
        }
        // Waking the threads costs tens of microseconds: worth it only for a few chunks' work.
        if (in.pool != nullptr && chunks.size() > 1 && work >= 2 * in.chunkItems) {
            in.pool->run(chunks.size(), task);
        } else {
            for (std::size_t c = 0; c < chunks.size(); ++c) {
                task(c);
            }
        }
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (const Candidate& cand : results[c].kept) {
                tops[chunks[c].source]->offer(cand);
            }
            next.hits[chunks[c].source].count += results[c].hits;
        }
    };
    auto copyOut = [&](Source s, std::size_t& count) {
        const std::size_t before = found.size();
        tops[s]->copyOut(found, s == kEntries ? &in.index.Entries : nullptr);
        count = found.size() - before;
    };

    if (!in.index.ExcludeExpr.compileFailed()) {
        std::vector<Scan> chunks;
        for (const Source s : {kEntries, kFileNames, kPaths}) {
            chunksOf(s, chunks, false);
        }
        scanAll(chunks);
        copyOut(kEntries, counts.entries);
        copyOut(kFileNames, counts.fileNames);
        copyOut(kPaths, counts.paths);
    } else {
        // The failed exclusion pattern raises at the first hit of a file source; the lines
        // before it stay in `found`, as in the classic search.
        std::vector<Scan> chunks;
        chunksOf(kEntries, chunks, false);
        scanAll(chunks);
        copyOut(kEntries, counts.entries);
        for (const Source s : {kFileNames, kPaths}) {
            chunks.clear();
            chunksOf(s, chunks, true);
            scanAll(chunks);
            copyOut(s, s == kFileNames ? counts.fileNames : counts.paths);
        }
    }

    if (base == nullptr || base->q != next.q) {
        if (m_levels.size() == kMaxLevels) {
            m_levels.erase(m_levels.begin());
        }
        m_levels.push_back(std::move(next));
    }
}

}  // namespace dsl::detail
