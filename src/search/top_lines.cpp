#include "search/top_lines.h"

#include "index/path_list.h"
#include "platform/collate.h"
#include "platform/text.h"
#include "search/search_tables.h"
#include "search/sort_key.h"

// Why 31 kept lines give exactly the first 31 lines of the full sorted collection. The kept set
// holds the best lines seen so far; a candidate worse than all 31 of them is worse than 31 lines
// of the final collection too, so it cannot be among its first 31, and neither can any later
// candidate equal to it. A line therefore enters the kept set with the first candidate of its
// class and stays there until the end if it is among the final 31, seeing every later
// candidate equal to it: it shows the text of the first and takes the `last` of the last.
//
// The same holds for a source scanned in chunks: a line among the final 31 is among the best 31
// of every chunk that has candidates of it, so offering the chunks' kept lines in chunk order to
// a fresh TopLines (each carrying its chunk's first and last) gives the same result.
//
// Comparing two candidates. A line is its three-byte prefix and its text. With "00>" and two
// capital letters followed by ':' as prefixes, lines are ordered by the prefix's rank first and
// by the locale's order of their texts second: the rank decides, then the texts' proxies, then
// the texts; the bytes last for file lines. In most locales that is the order of the whole lines
// too (the prefixes differ in primary weight, equal prefixes add equal weights). Where letters
// contract or reorder it is not: Danish sorts "AA" as one letter after "Z", so whole lines would
// put the best score last; the rank comes first there as everywhere. A sort key value past 675
// gives a prefix such as "[A:" or "aA:" ("aA" equals "AA" with case ignored), so such lines are
// compared whole, prefix included.

namespace dsl {

namespace {

int sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

std::string_view LineTexts::text(std::uint32_t item, std::string& scratch) const
{
    if (const auto* entries = std::get_if<EntryTexts>(&m_source)) {
        return entries->get()[item];
    }
    scratch.clear();
    std::get<PathTexts>(m_source).get().appendPath(item, scratch);
    return scratch;
}

std::string LineTexts::line(const Candidate& c) const
{
    std::string out = c.rank == 0 ? std::string(kDescriptionHitPrefix) : rankedLinePrefix(c.value);
    if (const auto* entries = std::get_if<EntryTexts>(&m_source)) {
        out += entries->get()[c.first];
    } else {
        std::get<PathTexts>(m_source).get().appendPath(c.first, out);
    }
    return out;
}

int LineTexts::compareSlow(const Candidate& a, const Candidate& b) const
{
    const auto* paths = std::get_if<PathTexts>(&m_source);
    // File lines that the collation calls equal are ordered by their bytes.
    const bool bytesBreakTies = paths != nullptr;
    if (a.rank != Candidate::kIrregular && b.rank != Candidate::kIrregular) {
        // Same prefix: the texts decide.
        const bool va = (*m_valid)[a.first] != 0;
        const bool vb = (*m_valid)[b.first] != 0;
        // Paths compare lowered where the locale lets case go (this runs for a few per cent of
        // a scan's candidates); the real bytes are rebuilt only to break a tie, or for a locale
        // where capitals weigh otherwise, into buffers kept per thread.
        thread_local std::string scratchA;
        thread_local std::string scratchB;
        if (paths != nullptr && m_latin->caseBlind()) {
            const PathList& list = paths->get();
            const int r = m_latin->compare(list.lower(a.first), va, list.lower(b.first), vb, *m_collator);
            if (r != 0) {
                return r;
            }
            return sign(text(a.first, scratchA).compare(text(b.first, scratchB)));
        }
        const std::string_view ta = text(a.first, scratchA);
        const std::string_view tb = text(b.first, scratchB);
        if (const int r = m_latin->compare(ta, va, tb, vb, *m_collator); r != 0 || !bytesBreakTies) {
            return r;
        }
        return sign(ta.compare(tb));
    }
    const std::string la = line(a);
    const std::string lb = line(b);
    if (const int r = m_collator->compare(la, lb); r != 0 || !bytesBreakTies) {
        return sign(r);
    }
    return sign(la.compare(lb));
}

void TopLines::copyOut(FoundList& found, const std::vector<std::unique_ptr<TdbEintrag>>* entries) const
{
    std::string scratch;
    for (const Candidate& c : m_kept) {
        const std::string_view text = m_texts->text(c.first, scratch);
        found.push_back({std::string(text.substr(0, kMaxLineText)),
                         entries != nullptr ? (*entries)[c.last].get() : nullptr});
    }
}

std::string lineTextToUtf8(std::string_view text)
{
    if (text.size() == kMaxLineText) {
        const std::size_t whole = utf8LengthBeforeCutCharacter(text);
        if (whole != std::string_view::npos) {
            return std::string(text.substr(0, whole));
        }
    }
    return textToUtf8(text);
}

}  // namespace dsl
