#include "search/top_lines.h"

#include "index/path_list.h"
#include "platform/collate.h"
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
// capital letters followed by ':' as prefixes, the collation orders lines by prefix first (the
// bytes differ in primary weight) and by text second (equal prefixes add equal weights), so the
// rank decides, then the texts' proxies, then the texts; the bytes last for file lines. A sort
// key value past 675 gives a prefix such as "[A:" or "aA:" ("aA" equals "AA" with case
// ignored), so such lines are compared whole, prefix included.

namespace dsl {

namespace {

int sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

std::string_view LineTexts::text(std::uint32_t item, std::string& scratch) const
{
    if (pool != nullptr) {
        return (*pool)[item];
    }
    scratch.clear();
    paths->appendPath(item, scratch);
    return scratch;
}

std::string LineTexts::line(const Candidate& c) const
{
    std::string out = c.rank == 0 ? std::string(kDescriptionHitPrefix) : rankedLinePrefix(c.value);
    if (pool != nullptr) {
        out += (*pool)[c.first];
    } else {
        paths->appendPath(c.first, out);
    }
    return out;
}

int LineTexts::compareSlow(const Candidate& a, const Candidate& b) const
{
    if (a.rank != Candidate::kIrregular && b.rank != Candidate::kIrregular) {
        // Same prefix: the texts decide.
        const bool va = (*valid)[a.first] != 0;
        const bool vb = (*valid)[b.first] != 0;
        // Paths compare lowered where the locale lets case go (this runs for a few per cent of
        // a scan's candidates); the real bytes are rebuilt only to break a tie, or for a locale
        // where capitals weigh otherwise, into buffers kept per thread.
        thread_local std::string scratchA;
        thread_local std::string scratchB;
        if (paths != nullptr && latin->caseBlind()) {
            const int r = latin->compare(paths->lower(a.first), va, paths->lower(b.first), vb, *collator);
            if (r != 0 || !bytesBreakTies) {
                return r;
            }
            return sign(text(a.first, scratchA).compare(text(b.first, scratchB)));
        }
        const std::string_view ta = text(a.first, scratchA);
        const std::string_view tb = text(b.first, scratchB);
        if (const int r = latin->compare(ta, va, tb, vb, *collator); r != 0 || !bytesBreakTies) {
            return r;
        }
        return sign(ta.compare(tb));
    }
    const std::string la = line(a);
    const std::string lb = line(b);
    if (const int r = collator->compare(la, lb); r != 0 || !bytesBreakTies) {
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

}  // namespace dsl
