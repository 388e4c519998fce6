#pragma once

// The best lines of one source, kept while its scan runs: at most 31, ascending by score (the
// line's prefix) and then by the locale's order of the texts, equal lines merged, exactly as if
// every candidate had gone into a collection sorted that way and the first 31 had been taken.

#include "platform/latin_collation.h"
#include "search/found_list.h"
#include "search/sort_key.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dsl {

class Collator;
class PathList;
class StringPool;

// Lines copied out per source.
inline constexpr std::size_t kMaxLinesPerSource = 31;

// Lines are cut to this many bytes when copied out (after their three-byte prefix).
inline constexpr std::size_t kMaxLineText = 299;

// A result line's text as UTF-8 by the one rule, minding the cut: a line of kMaxLineText bytes
// whose only invalid UTF-8 is an incomplete character at its very end (the one the cut split)
// is UTF-8, shown without that piece ("Müller" cut inside its "ü" gives "M", not "MÃ"); every
// other line reads as textToUtf8 reads it.
std::string lineTextToUtf8(std::string_view text);

// One candidate line: its three-byte prefix (kept as a rank) and its text, which is the text of
// item `first` of the source (an entry's "Bauteil : Descr", or a path).
struct Candidate
{
    // Lines whose prefixes are "00>" or two capital letters and ':' are ordered by their prefix
    // first and their text second. Other prefixes (sort key values past 675) make the whole
    // line count.
    static constexpr std::uint32_t kIrregular = 0xFFFF'FFFFu;

    LatinCollation::Proxy proxy;  // of the text
    std::uint32_t rank = 0;       // 0 for "00>", v + 1 for sort key v up to 675, else kIrregular
    std::uint32_t first = 0;      // the item whose text the line shows (the first one seen)
    std::uint32_t last = 0;       // the last item seen whose line equals this one
    std::size_t value = 0;        // the sort key value v (ranked lines)

    // A description hit, or a ranked line with sort key value v.
    static Candidate description(std::uint32_t item, const LatinCollation::Proxy& proxy)
    {
        return {proxy, 0, item, item, 0};
    }

    static Candidate ranked(std::uint32_t item, const LatinCollation::Proxy& proxy, std::size_t v)
    {
        const std::uint32_t rank = v <= kLastLetterSortKey ? static_cast<std::uint32_t>(v + 1) : kIrregular;
        return {proxy, rank, item, item, v};
    }
};

// Where the texts of a source's items are, and how its lines compare.
class LineTexts
{
public:
    // Lines of entries: item i shows texts[i] ("Bauteil : Descr"). Two lines that the collation
    // calls equal merge.
    LineTexts(const StringPool& texts,
              const std::vector<std::uint8_t>& valid,
              const LatinCollation& latin,
              const Collator& collator)
        : m_source(std::cref(texts))
        , m_valid(&valid)
        , m_latin(&latin)
        , m_collator(&collator)
    {}

    // Lines of files: item i shows path i (real case). Two lines that the collation calls equal
    // stay two lines, ordered by their bytes: two paths that differ only in case are two files.
    LineTexts(const PathList& paths,
              const std::vector<std::uint8_t>& valid,
              const LatinCollation& latin,
              const Collator& collator)
        : m_source(std::cref(paths))
        , m_valid(&valid)
        , m_latin(&latin)
        , m_collator(&collator)
    {}

    // The text of an item: a view into the entries' texts, or a path rebuilt into `scratch`.
    std::string_view text(std::uint32_t item, std::string& scratch) const;

    // The whole candidate line, prefix included.
    std::string line(const Candidate& c) const;

    // <0, 0 or >0 in the order of the lines (top_lines.cpp says which): by the rank, then by
    // the texts as the collation compares them with case ignored, and by their bytes for file
    // lines.
    int compare(const Candidate& a, const Candidate& b) const
    {
        if (a.rank != Candidate::kIrregular && b.rank != Candidate::kIrregular) {
            if (a.rank != b.rank) {
                return a.rank < b.rank ? -1 : 1;
            }
            if (const int r = LatinCollation::compareProxies(a.proxy, b.proxy); r != 0) {
                return r;
            }
        }
        return compareSlow(a, b);
    }

private:
    using EntryTexts = std::reference_wrapper<const StringPool>;
    using PathTexts = std::reference_wrapper<const PathList>;

    int compareSlow(const Candidate& a, const Candidate& b) const;

    std::variant<EntryTexts, PathTexts> m_source;
    const std::vector<std::uint8_t>* m_valid;  // isValidUtf8 of each item's text
    const LatinCollation* m_latin;
    const Collator* m_collator;
};

class TopLines
{
public:
    explicit TopLines(const LineTexts& texts)
        : m_texts(&texts)
    {
        m_kept.reserve(kMaxLinesPerSource + 1);
    }

    // Offers a candidate. A line equal to a kept one adds nothing, but the kept line takes over
    // the candidate's `last`. A line that would be new is asked about with admit(candidate)
    // first (the exclusion test) and dropped when that says false; a line that could not be
    // among the best is never asked about. Most candidates of a large scan end at the first
    // comparison, with the worst kept line, which their ranks or proxies decide.
    template <class Admit>
    void offer(const Candidate& c, Admit&& admit)
    {
        std::size_t hi = m_kept.size();
        if (hi == kMaxLinesPerSource) {
            const int r = m_texts->compare(c, m_kept.back());
            if (r > 0) {
                return;
            }
            if (r == 0) {
                m_kept.back().last = c.last;
                return;
            }
            --hi;
        }
        std::size_t lo = 0;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const int r = m_texts->compare(c, m_kept[mid]);
            if (r == 0) {
                m_kept[mid].last = c.last;
                return;
            }
            if (r < 0) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (!admit(c)) {
            return;
        }
        m_kept.insert(m_kept.begin() + static_cast<std::ptrdiff_t>(lo), c);
        if (m_kept.size() > kMaxLinesPerSource) {
            m_kept.pop_back();
        }
    }

    void offer(const Candidate& c)
    {
        offer(c, [](const Candidate&) {
            return true;
        });
    }

    const std::vector<Candidate>& kept() const { return m_kept; }

    // Appends the kept lines to `found`: each line's text (without its prefix) cut to 299 bytes,
    // with the entry of `last` when `entries` is given.
    void copyOut(FoundList& found, const std::vector<std::unique_ptr<TdbEintrag>>* entries) const;

private:
    const LineTexts* m_texts;
    std::vector<Candidate> m_kept;  // ascending, no two equal
};

}  // namespace dsl
