// The fast searches against a plain implementation of the rules: every hit inserted into a full
// sorted collection (binary search with the collator, equal lines merged), the fuzzy pattern
// always through the regex engine, the gap score and the sort key written out again. Random
// small indexes make the cases the hand-written tests cannot enumerate: equal lines in other
// case, long runs of equal scores, pattern characters, texts past 675 bytes, exclusion patterns
// that match or fail, and typing sequences through one Searcher with tiny chunks on threads.

#include "index/library_index.h"
#include "index/library_watch.h"
#include "platform/collate.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "search/search.h"
#include "search/search_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace dsl {
namespace {

// ---- The reference ------------------------------------------------------------------------

std::string lowerAscii(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::string refSortKey(std::size_t v)
{
    return {static_cast<char>((65 + v / 26) % 256), static_cast<char>((65 + v % 26) % 256)};
}

// 1-based positions, as the rule is written.
std::size_t refGapScore(const std::string& n, const std::string& q, std::size_t j)
{
    std::size_t pos = 1;
    std::size_t score = 0;
    std::size_t gap = 0;
    int last = -1;
    while (j <= n.size() && pos <= q.size()) {
        if (n[j - 1] == q[pos - 1]) {
            score += gap;
            gap = 0;
            last = static_cast<unsigned char>(q[pos - 1]);
            ++pos;
        } else if (static_cast<unsigned char>(n[j - 1]) == last) {
            gap = 0;
        } else {
            ++gap;
        }
        ++j;
    }
    return score;
}

std::size_t refPos(char c, const std::string& s)
{
    const std::size_t at = s.find(c);
    return at == std::string::npos ? 0 : at + 1;
}

class RefCollection
{
public:
    RefCollection(const Collator& collator, bool bytesBreakTies)
        : m_collator(collator)
        , m_bytes(bytesBreakTies)
    {}

    void add(const std::string& line, TdbEintrag* entry)
    {
        std::size_t lo = 0;
        std::size_t hi = m_lines.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            int r = m_collator.compare(line, m_lines[mid].text);
            if (r == 0 && m_bytes) {
                r = line.compare(m_lines[mid].text);
            }
            if (r == 0) {
                if (entry != nullptr) {
                    m_lines[mid].entry = entry;
                }
                return;
            }
            if (r < 0) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lo), FoundLine{line, entry});
    }

    void copyOut(FoundList& found) const
    {
        const long n = std::min(static_cast<long>(m_lines.size()) - 1, 30L);
        for (long i = 0; i <= n; ++i) {
            found.push_back({m_lines[static_cast<std::size_t>(i)].text.substr(3, 299),
                             m_lines[static_cast<std::size_t>(i)].entry});
        }
    }

private:
    const Collator& m_collator;
    bool m_bytes;
    FoundList m_lines;
};

// The typed text as a stored text reads it: a text that is valid UTF-8 holds the UTF-8 bytes of
// its characters (a typed text that is not UTF-8 is read as Windows-1252, as every text is);
// any other text holds Windows-1252 bytes. A character Windows-1252 has no byte for becomes a
// byte past ASCII that `absentFrom` (the stored text's bytes that are tested) does not hold, so
// that it matches nothing there.
std::string refForm(const std::string& q, bool textIsUtf8, std::string_view absentFrom)
{
    const std::string utf8 = textToUtf8(q);
    if (textIsUtf8) {
        return utf8;
    }
    if (!isValidUtf8(q)) {
        return q;
    }
    unsigned char absent = 0x80;
    while (absentFrom.find(static_cast<char>(absent)) != std::string_view::npos) {
        ++absent;
    }
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 1;
        while (i + len < utf8.size() && (static_cast<unsigned char>(utf8[i + len]) & 0xC0) == 0x80) {
            ++len;
        }
        const std::string c = utf8.substr(i, len);
        char byte = static_cast<char>(absent);
        for (int b = 0; b < 256; ++b) {
            if (textToUtf8(std::string(1, static_cast<char>(b))) == c) {
                byte = static_cast<char>(b);
            }
        }
        out += byte;
        i += len;
    }
    return out;
}

Regex refFuzzy(const std::string& q)
{
    std::string expr = ".*";
    for (char c : q) {
        expr += c;
        expr += ".*";
    }
    Regex re;
    re.setExpression(expr);
    re.compile();
    return re;
}

// The fuzzy pattern of a form, compiled once per text and form.
class RefPatterns
{
public:
    // Compiles the UTF-8 form's pattern, whose error is the one raised.
    explicit RefPatterns(const std::string& utf8)
        : m_utf8(utf8)
        , m_utf8Pattern(refFuzzy(utf8))
    {}

    bool matches(const std::string& q, const std::string& text)
    {
        if (q == m_utf8) {
            return m_utf8Pattern.matches(text);
        }
        auto it = m_others.find(q);
        if (it == m_others.end()) {
            it = m_others.emplace(q, refFuzzy(q)).first;
        }
        return it->second.matches(text);
    }

private:
    std::string m_utf8;
    Regex m_utf8Pattern;
    std::map<std::string, Regex> m_others;  // Windows-1252 forms
};

void refSearchEntries(const std::string& text, const LibraryIndex& index, FoundList& found)
{
    found.clear();
    if (text.empty()) {
        return;
    }
    const std::string typed = lowerAscii(text);
    RefCollection lines(*index.collator, /*bytesBreakTies=*/false);
    RefPatterns patterns(textToUtf8(typed));
    for (const auto& e : index.Entries) {
        const std::string bauteil = lowerAscii(e->Bauteil());
        const std::string descr = lowerAscii(e->Descr());
        // A record reads as its line is shown: valid UTF-8 or Windows-1252 as a whole.
        const std::string q = refForm(typed, isValidUtf8(e->Bauteil() + " : " + e->Descr()), bauteil + descr);
        if (descr.find(q) != std::string::npos) {
            lines.add("00>" + e->Bauteil() + " : " + e->Descr(), e.get());
        } else if (patterns.matches(q, bauteil)) {
            std::size_t j = refPos(q[0], bauteil);
            if (j == 0) {
                j = 1;
            }
            const std::size_t s = refGapScore(bauteil, q, j);
            lines.add(refSortKey(s) + ":" + e->Bauteil() + " : " + e->Descr(), e.get());
        }
    }
    lines.copyOut(found);
}

void refSearchFileNames(const std::string& text, const LibraryIndex& index, FoundList& found)
{
    if (text.empty()) {
        return;
    }
    const std::string typed = lowerAscii(text);
    RefCollection lines(*index.collator, /*bytesBreakTies=*/true);
    RefPatterns patterns(textToUtf8(typed));
    for (std::size_t i = 0; i < index.FileNames.size(); ++i) {
        const std::string n(index.FileNames.lower(i));
        // A name reads as its path, the line shown, does.
        const std::string q = refForm(typed, isValidUtf8(index.FileList.path(i)), n);
        if (!patterns.matches(q, n) || index.ExcludeExpr.matches(index.FileNames.name(i))) {
            continue;
        }
        const std::size_t k = refPos(q[0], n);
        const std::size_t s = k == 0 ? 600 : refGapScore(n, q, k);
        lines.add(refSortKey(s) + ":" + std::string(index.FileList.path(i)), nullptr);
    }
    lines.copyOut(found);
}

void refSearchPaths(const std::string& text,
                    const PathList& list,
                    const LibraryIndex& index,
                    FoundList& found)
{
    if (text.empty()) {
        return;
    }
    const std::string typed = lowerAscii(text);
    RefCollection lines(*index.collator, /*bytesBreakTies=*/true);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string p(list.lower(i));
        const std::size_t at = p.find(refForm(typed, isValidUtf8(p), p));
        if (at == std::string::npos || index.ExcludeExpr.matches(list.path(i))) {
            continue;
        }
        lines.add(refSortKey(at + 1) + ":" + std::string(list.path(i)), nullptr);
    }
    lines.copyOut(found);
}

struct Outcome
{
    FoundList found;
    std::string error;  // empty when none was raised
};

template <class Run>
Outcome outcomeOf(Run run)
{
    Outcome o;
    try {
        run(o.found);
    } catch (const std::exception& e) {
        o.error = e.what();
        if (o.error.empty()) {
            o.error = "(empty message)";
        }
    }
    return o;
}

Outcome reference(const std::string& text, const LibraryIndex& index)
{
    return outcomeOf([&](FoundList& f) {
        refSearchEntries(text, index, f);
        refSearchFileNames(text, index, f);
        refSearchPaths(text, index.FileList, index, f);
    });
}

// ---- Random indexes ------------------------------------------------------------------------

class Generator
{
public:
    explicit Generator(std::uint32_t seed)
        : m_rng(seed)
    {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : m_rng() % n; }

    bool chance(unsigned percent) { return below(100) < percent; }

    // A short text over few symbols, so that hits, equal scores and equal lines are common.
    std::string word(std::size_t maxLength)
    {
        // "\xE4" is an umlaut in Windows-1252 (not UTF-8), "\xCC\x81" a combining acute accent,
        // "\x01" a byte the collation ignores; "°" and "€" in UTF-8 and in Windows-1252 ("\xB0",
        // "\x80"), and "→", which Windows-1252 cannot hold.
        static const std::vector<std::string> symbols = {
            "a", "a", "b", "b", "l", "m", "7", "A",    "B", "L",    "M",        " ",
            "-", ".", "_", ":", "ä", "Ä", "é", "ß",    "ø", "\xE4", "\xCC\x81", "\x01",
            "~", "[", "x", "X", "i", "I", "°", "\xB0", "€", "\x80", "→"};
        std::string s;
        const std::size_t n = below(maxLength + 1);
        for (std::size_t i = 0; i < n; ++i) {
            s += symbols[below(symbols.size())];
        }
        return s;
    }

    // Changes the case of some ASCII letters.
    std::string recase(std::string s)
    {
        for (char& c : s) {
            if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && chance(50)) {
                c = static_cast<char>(c ^ 0x20);
            }
        }
        return s;
    }

    // Mostly bytes taken in order from a text of the index, so that there are hits.
    std::string query()
    {
        if (!m_texts.empty() && chance(60)) {
            const std::string& from = m_texts[below(m_texts.size())];
            std::string s;
            const std::size_t n = 1 + below(4);
            std::size_t at = below(from.size());
            for (std::size_t i = 0; i < n && at < from.size(); ++i) {
                s += from[at];
                at += 1 + (chance(70) ? 0 : below(3));
            }
            if (!s.empty()) {
                return chance(20) ? recase(s) : s;
            }
        }
        return randomQuery();
    }

    std::string randomQuery()
    {
        static const std::vector<std::string> symbols = {
            "a", "b", "l", "m", "7",  "A", "L", " ", "-", ":", "ä",    "x", "/", ".", "?", "[",
            "]", "*", "(", ")", "\\", "|", "^", "$", "+", "{", "\xE4", "°", "€", "→", "→", "ä"};
        std::string s;
        const std::size_t n = 1 + below(4);
        for (std::size_t i = 0; i < n; ++i) {
            // Pattern characters now and then, letters mostly.
            s += chance(80) ? symbols[below(7)] : symbols[below(symbols.size())];
        }
        return s;
    }

    void fill(LibraryIndex& index)
    {
        // Now and then more than 31 lines per source, so that the cut and lines equal to the
        // 31st are met.
        const bool large = chance(15);
        const std::size_t entries = below(large ? 160 : 45);
        for (std::size_t i = 0; i < entries; ++i) {
            auto e = std::make_unique<TdbEintrag>();
            if (i > 0 && chance(25)) {
                // The same line in other case, from another INI file.
                const TdbEintrag& other = *index.Entries[below(i)];
                e->setBauteil(recase(other.Bauteil()));
                e->setDescr(chance(70) ? recase(other.Descr()) : word(6));
            } else {
                std::string bauteil = word(6);
                if (chance(3)) {
                    // A gap of more than 675 bytes gives a sort key past "ZZ".
                    bauteil = "l" + std::string(700 + below(400), 'z') + "m" + bauteil;
                }
                e->setBauteil(bauteil);
                e->setDescr(chance(20) ? "-?-" : word(8));
            }
            e->setInifile("/r/" + std::to_string(i) + "_k.ini");
            m_texts.push_back(e->Bauteil());
            m_texts.push_back(e->Descr());
            index.Entries.push_back(std::move(e));
        }
        const std::size_t paths = below(large ? 200 : 60);
        // A folder with an umlaut above all paths reads differently in a path that is not UTF-8.
        const std::string root = chance(70) ? "/r/"
                                            : "/B\xC3\xBC"
                                              "cher/x/";
        std::vector<std::string> made;
        for (std::size_t i = 0; i < paths; ++i) {
            std::string p;
            if (!made.empty() && chance(20)) {
                p = chance(50) ? made[below(made.size())] : recase(made[below(made.size())]);
            } else {
                p = root;
                if (chance(3)) {
                    p += std::string(680 + below(200), 'z') + "/";  // a position past 675
                }
                const std::size_t depth = below(3);
                for (std::size_t d = 0; d < depth; ++d) {
                    p += word(4) + "/";
                }
                p += word(6);
                if (chance(30)) {
                    p += chance(50) ? ".pdf" : "_k.ini";
                }
            }
            made.push_back(p);
            m_texts.push_back(p.substr(p.rfind('/') + 1));
            index.FileList.push_back(p);
        }
        index.FileNames.rebuildFromList();
        // Lines added after FileNames was built have no file name (new INI paths of editing).
        if (chance(20)) {
            index.FileList.push_back("/r/lm7_k.ini");
        }
        // Now and then one that fails to compile ("(", and the empty one the engine refuses).
        static const char* const patterns[] = {"(_k\\.ini$)|(~$)", "b", "A", "x$", "(", ""};
        const char* pattern = patterns[chance(85) ? below(4) : 4 + below(2)];
        index.ExcludePattern = pattern;
        index.ExcludeExpr.setExpression(pattern);
        index.ExcludeExpr.setIgnoreCase(true);
        try {
            index.ExcludeExpr.compile();
        } catch (const std::exception&) {
            // Kept failed: every test raises it again.
        }
    }

private:
    std::mt19937 m_rng;
    std::vector<std::string> m_texts;  // designations, descriptions and names made so far
};

void expectSame(const Outcome& want, const Outcome& got, const std::string& text)
{
    SCOPED_TRACE("text '" + text + "'");
    EXPECT_EQ(want.error, got.error);
    ASSERT_EQ(want.found.size(), got.found.size());
    for (std::size_t i = 0; i < want.found.size(); ++i) {
        EXPECT_EQ(want.found[i].text, got.found[i].text) << "line " << i;
        EXPECT_EQ(want.found[i].entry, got.found[i].entry) << "line " << i;
    }
}

class SearchDifferential : public ::testing::Test
{
protected:
    Collator m_collator{"de_DE.UTF-8"};
};

TEST_F(SearchDifferential, FreeFunctionsMatchTheReference)
{
    // Turkish orders I apart from i, which turns the lowered shortcuts off.
    const Collator turkish("tr_TR.UTF-8");
    for (std::uint32_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed);
        LibraryIndex index;
        index.collator = seed <= 450 ? &m_collator : &turkish;
        gen.fill(index);
        for (int t = 0; t < 6; ++t) {
            const std::string text = gen.query();
            const Outcome got = outcomeOf([&](FoundList& f) {
                SearchEntries(text, index, f);
                SearchFileNames(text, index, f);
                SearchPaths(text, index.FileList, index, f);
            });
            expectSame(reference(text, index), got, text);
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(SearchDifferential, TypingThroughOneSearcherMatchesTheReference)
{
    for (std::uint32_t seed = 1; seed <= 350; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed * 7919);
        LibraryIndex index;
        index.collator = &m_collator;
        gen.fill(index);
        SearcherOptions options;
        options.threads = 3;
        options.chunkItems = 1 + gen.below(5);  // many chunks on threads even for 40 items
        Searcher searcher(index, options);
        std::string text;
        for (int step = 0; step < 14; ++step) {
            // Mostly typing on; sometimes a deletion, a jump to another text or an empty field.
            const std::size_t what = gen.below(10);
            if (what < 6 || text.empty()) {
                text += gen.query().substr(0, 1);
            } else if (what < 8) {
                text.pop_back();
            } else if (what < 9) {
                text = gen.query();
            } else {
                text.clear();
            }
            if (gen.chance(8) && !index.Entries.empty()) {
                // An edit changes a record in place and says so; here often so that it becomes
                // a hit of the text typed next.
                const std::string descr = gen.chance(50) ? text + gen.word(3) : gen.word(5);
                index.Entries[gen.below(index.Entries.size())]->setDescr(descr);
                index.touch();
            }
            const Outcome got = outcomeOf([&](FoundList& f) {
                searcher.run(text, f);
            });
            expectSame(reference(text, index), got, text);
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(SearchDifferential, LongTypingWithDeletionsMatchesTheReference)
{
    // One Searcher through 45 typed characters and deletions back to short texts: no keystroke
    // may depend on what the texts before it found.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed * 104729);
        LibraryIndex index;
        index.collator = &m_collator;
        gen.fill(index);
        // Long texts that a long typed text still hits: a path, a file name and a designation
        // of 45 characters and more, without pattern characters.
        static const std::vector<std::string> plainSymbols = {
            "a", "b", "l", "m", "7", "A", "L", "x", " ", "-", "_", ":", "\xC3\xA4", "\xE4", "°", "\xB0"};
        std::string name;
        while (name.size() < 45) {
            name += plainSymbols[gen.below(plainSymbols.size())];
        }
        index.FileList.push_back("/r/" + name + ".pdf");
        index.FileList.push_back("/r/" + gen.recase(name) + "/" + gen.word(4));
        index.FileNames.rebuildFromList();
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(gen.recase(name));
        e->setDescr(gen.word(5));
        e->setInifile("/r/long_k.ini");
        index.Entries.push_back(std::move(e));
        index.touch();

        SearcherOptions options;
        options.threads = 3;
        options.chunkItems = 1 + gen.below(5);
        Searcher searcher(index, options);
        const std::string typed = gen.recase(name);
        // Up to 45 characters with deletions on the way, back to 3, up to 40 again, back to 1.
        std::vector<std::size_t> lengths;
        for (std::size_t n = 1; n <= 20; ++n) {
            lengths.push_back(n);
        }
        for (const std::size_t n : {19u, 18u, 19u, 20u}) {
            lengths.push_back(n);
        }
        for (std::size_t n = 21; n <= 45; ++n) {
            lengths.push_back(n);
        }
        for (std::size_t n = 44; n >= 3; --n) {
            lengths.push_back(n);
        }
        for (std::size_t n = 4; n <= 40; ++n) {
            lengths.push_back(n);
        }
        for (std::size_t n = 39; n >= 1; --n) {
            lengths.push_back(n);
        }
        for (const std::size_t n : lengths) {
            const std::string text = typed.substr(0, n);
            const Outcome got = outcomeOf([&](FoundList& f) {
                searcher.run(text, f);
            });
            expectSame(reference(text, index), got, text);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// ---- Tables kept across changes ------------------------------------------------------------

// The paths of a list, to make a changed one from.
std::vector<std::string> pathsOf(const PathList& list)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back(list.path(i));
    }
    return out;
}

// A Refresh's new list: some lines gone, some new ones (now and then outside the folder all
// others share, or a whole run of them), some renamed; then adopted as a Refresh does.
PathList changedList(Generator& gen, const PathList& list)
{
    std::vector<std::string> paths = pathsOf(list);
    const std::size_t removals = gen.below(4);
    for (std::size_t k = 0; k < removals && !paths.empty(); ++k) {
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(gen.below(paths.size())));
    }
    const std::size_t runs = gen.below(3);
    for (std::size_t k = 0; k < runs; ++k) {
        const std::string folder =
            gen.chance(10) ? "/elsewhere/" : (paths.empty() ? "/r/" : paths[0].substr(0, 3));
        const std::size_t n = gen.chance(20) ? 20 + gen.below(30) : 1 + gen.below(3);
        auto at = paths.begin() + static_cast<std::ptrdiff_t>(gen.below(paths.size() + 1));
        for (std::size_t m = 0; m < n; ++m) {
            at = paths.insert(at, folder + gen.word(5) + (gen.chance(50) ? ".pdf" : "")) + 1;
        }
    }
    if (!paths.empty() && gen.chance(40)) {
        paths[gen.below(paths.size())] += gen.word(2);
    }
    // Renamed in case only: the same lowered path (which Turkish orders apart).
    if (!paths.empty() && gen.chance(40)) {
        std::string& p = paths[gen.below(paths.size())];
        p = gen.recase(p);
    }
    PathList fresh;
    for (const std::string& p : paths) {
        fresh.push_back(p);
    }
    return fresh;
}

// What applyLibraryChanges does to the index for a burst of the watch, with the rows it tells:
// lines gone anywhere, new ones inserted (now and then outside the folder all others share,
// or a folder copied in), and the records of some INI files replaced by others at the end.
// The records that left go into `retired`.
IndexRowChanges
watchedChange(Generator& gen, LibraryIndex& index, std::vector<std::unique_ptr<TdbEintrag>>& retired)
{
    IndexRowChanges rows;
    rows.complete = true;
    rows.changeCountBefore = index.changeCount;
    // Each line with whether it is new.
    std::vector<std::pair<std::string, bool>> lines;
    for (const std::string& p : pathsOf(index.FileList)) {
        lines.emplace_back(p, false);
    }
    std::vector<std::size_t> oldRows(lines.size());
    for (std::size_t i = 0; i < oldRows.size(); ++i) {
        oldRows[i] = i;
    }
    const std::size_t removals = gen.chance(10) ? lines.size() : gen.below(4);
    for (std::size_t k = 0; k < removals && !lines.empty(); ++k) {
        const std::size_t at = gen.chance(20) ? 0 : gen.below(lines.size());
        rows.list.removed.push_back(oldRows[at]);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        oldRows.erase(oldRows.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::sort(rows.list.removed.begin(), rows.list.removed.end());
    const std::size_t runs = gen.below(3);
    for (std::size_t k = 0; k < runs; ++k) {
        const std::string folder =
            gen.chance(10) ? "/elsewhere/" : (lines.empty() ? "/r/" : lines[0].first.substr(0, 3));
        const std::size_t n = gen.chance(20) ? 20 + gen.below(30) : 1 + gen.below(2);
        auto at = lines.begin() + static_cast<std::ptrdiff_t>(gen.below(lines.size() + 1));
        for (std::size_t m = 0; m < n; ++m) {
            at = lines.insert(at, {folder + gen.word(5) + (gen.chance(50) ? ".pdf" : ""), true}) + 1;
        }
    }
    PathList fresh;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fresh.push_back(lines[i].first);
        if (lines[i].second) {
            rows.list.added.push_back(i);
        }
    }
    index.FileList.swap(fresh);
    index.FileNames.rebuildFromList();

    // INI files loaded again: their records leave, the new ones come at the end.
    if (!index.Entries.empty() && gen.chance(60)) {
        std::vector<std::unique_ptr<TdbEintrag>> kept;
        for (std::size_t i = 0; i < index.Entries.size(); ++i) {
            if (gen.chance(10)) {
                rows.entriesGone.push_back(i);
                retired.push_back(std::move(index.Entries[i]));
            } else {
                kept.push_back(std::move(index.Entries[i]));
            }
        }
        index.Entries = std::move(kept);
    }
    const std::size_t added = gen.chance(50) ? gen.below(4) : 0;
    for (std::size_t k = 0; k < added; ++k) {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(gen.word(5));
        e->setDescr(gen.word(6));
        e->setInifile("/r/loaded_k.ini");
        index.Entries.push_back(std::move(e));
    }
    index.touch();
    return rows;
}

void expectSameRuns(Searcher& kept, const LibraryIndex& index, Generator& gen)
{
    Searcher fresh(index);
    for (const Ranking ranking : {Ranking::Classic, Ranking::PartNumber}) {
        if (kept.ranking() != ranking) {
            kept.setRanking(ranking);
        }
        fresh.setRanking(ranking);
        for (int t = 0; t < 4; ++t) {
            const std::string text = gen.query();
            const Outcome got = outcomeOf([&](FoundList& f) {
                kept.run(text, f);
            });
            const Outcome want = outcomeOf([&](FoundList& f) {
                fresh.run(text, f);
            });
            expectSame(want, got, text);
        }
    }
}

PathList listOf(const std::vector<std::string>& paths)
{
    PathList list;
    for (const std::string& p : paths) {
        list.push_back(p);
    }
    return list;
}

TEST(PathChanges, FoundForFewChangesAndGivenUpForMany)
{
    std::vector<std::string> base;
    for (int i = 0; i < 200; ++i) {
        base.push_back("/lib/" + std::to_string(i) + ".pdf");
    }
    auto changed = [&](auto&& edit) {
        std::vector<std::string> v = base;
        edit(v);
        return v;
    };

    struct Case
    {
        const char* what;
        std::vector<std::string> after;
        bool realCase;
        std::optional<PathChanges> want;  // none: given up
    };

    std::vector<std::size_t> run40;
    for (std::size_t k = 0; k < 40; ++k) {
        run40.push_back(100 + k);
    }
    const std::vector<Case> cases = {
        {"the same", base, false, PathChanges{}},
        {"one gone",
         changed([](auto& v) {
             v.erase(v.begin() + 5);
         }),
         false,
         PathChanges{{5}, {}}},
        {"one new at the front",
         changed([](auto& v) {
             v.insert(v.begin(), "/lib/a.pdf");
         }),
         false,
         PathChanges{{}, {0}}},
        {"renamed",
         changed([](auto& v) {
             v[17] = "/lib/x.pdf";
         }),
         false,
         PathChanges{{17}, {17}}},
        {"a run of 40 new ones",
         changed([](auto& v) {
             for (int k = 0; k < 40; ++k) {
                 v.insert(v.begin() + 100 + k, "/lib/new/" + std::to_string(k));
             }
         }),
         false,
         PathChanges{{}, run40}},
        {"the last two gone",
         changed([](auto& v) {
             v.resize(198);
         }),
         false,
         PathChanges{{198, 199}, {}}},
        {"case only, lowered compared",
         changed([](auto& v) {
             v[3] = "/LIB/3.pdf";
         }),
         false,
         PathChanges{}},
        {"case only, real compared",
         changed([](auto& v) {
             v[3] = "/LIB/3.pdf";
         }),
         true,
         PathChanges{{3}, {3}}},
        {"more than allowed",
         changed([](auto& v) {
             for (int k = 0; k < 30; ++k) {
                 v[static_cast<std::size_t>(k * 6)] += "x";
             }
         }),
         false,
         std::nullopt},
        {"reversed",
         changed([](auto& v) {
             std::reverse(v.begin(), v.end());
         }),
         false,
         std::nullopt},
    };
    const PathList before = listOf(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PathChanges> got = pathChangesBetween(before, listOf(c.after), 50, c.realCase);
        ASSERT_EQ(c.want.has_value(), got.has_value());
        if (got) {
            EXPECT_EQ(c.want->removed, got->removed);
            EXPECT_EQ(c.want->added, got->added);
        }
    }
}

TEST_F(SearchDifferential, TablesUpdatedByNoticesSearchLikeFreshOnes)
{
    const Collator turkish("tr_TR.UTF-8");
    for (std::uint32_t seed = 1; seed <= 250; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed * 6151);
        LibraryIndex index;
        index.collator = seed <= 200 ? &m_collator : &turkish;
        gen.fill(index);
        SearcherOptions options;
        options.threads = 3;
        options.chunkItems = 1 + gen.below(5);
        Searcher kept(index, options);
        kept.prepare();
        std::vector<std::unique_ptr<TdbEintrag>> retired;
        for (int step = 0; step < 8; ++step) {
            const std::size_t what = gen.below(4);
            if (what == 0 && !index.Entries.empty()) {
                // An edit, in place; now and then the designation too, and one not UTF-8.
                TdbEintrag& e = *index.Entries[gen.below(index.Entries.size())];
                e.setDescr(gen.word(7));
                if (gen.chance(30)) {
                    e.setBauteil(gen.word(5));
                }
                index.touch();
                kept.entrySaved(&e);
            } else if (what <= 1) {
                // A new entry, its INI path appended to the list now and then.
                auto e = std::make_unique<TdbEintrag>();
                e->setBauteil(gen.word(5));
                e->setDescr(gen.word(6));
                e->setInifile("/r/new" + std::to_string(step) + "_k.ini");
                if (gen.chance(50)) {
                    index.FileList.push_back(gen.chance(10) ? "/other/x_k.ini" : e->Inifile());
                }
                index.Entries.push_back(std::move(e));
                index.touch();
                kept.entrySaved(gen.chance(50) ? index.Entries.back().get() : nullptr);
            } else if (what == 2) {
                PathList fresh = changedList(gen, index.FileList);
                index.FileList.swap(fresh);
                index.FileNames.rebuildFromList();
                index.touch();
                kept.listReplaced(fresh);
            } else {
                // A burst of the watch; now and then after a change nobody told (the tables are
                // out of step then), or one that failed midway.
                if (gen.chance(10) && !index.Entries.empty()) {
                    index.Entries[gen.below(index.Entries.size())]->setDescr(gen.word(7));
                    index.touch();
                }
                IndexRowChanges rows = watchedChange(gen, index, retired);
                rows.complete = !gen.chance(5);
                kept.libraryChanged(rows);
            }
            expectSameRuns(kept, index, gen);
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(SearchDifferential, ARefreshOfAHundredFilesSavedEntriesAndAWatchBurstBuildNoTables)
{
    Generator gen(77);
    LibraryIndex index;
    index.collator = &m_collator;
    for (std::size_t i = 0; i < 3000; ++i) {
        index.FileList.push_back("/lib/" + std::to_string(i % 37) + "/" + gen.word(6) + std::to_string(i)
                                 + ".pdf");
    }
    index.FileNames.rebuildFromList();
    index.ExcludeExpr.setExpression("~$");
    index.ExcludeExpr.compile();
    for (std::size_t i = 0; i < 500; ++i) {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(gen.word(5) + std::to_string(i));
        e->setDescr(gen.word(8));
        index.Entries.push_back(std::move(e));
    }
    Searcher kept(index);
    kept.prepare();
    const std::size_t builds = kept.fullBuilds();

    // 40 files gone, 30 new ones in one folder, 30 new ones scattered.
    std::vector<std::string> paths = pathsOf(index.FileList);
    for (std::size_t k = 0; k < 40; ++k) {
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(gen.below(paths.size())));
    }
    auto at = paths.begin() + 1234;
    for (std::size_t k = 0; k < 30; ++k) {
        at = paths.insert(at, "/lib/new/" + std::to_string(k) + ".pdf") + 1;
    }
    for (std::size_t k = 0; k < 30; ++k) {
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(gen.below(paths.size())),
                     "/lib/9/scattered" + std::to_string(k) + ".pdf");
    }
    PathList fresh;
    for (const std::string& p : paths) {
        fresh.push_back(p);
    }
    index.FileList.swap(fresh);
    index.FileNames.rebuildFromList();
    index.touch();
    kept.listReplaced(fresh);

    index.Entries[17]->setDescr("edited");
    index.touch();
    kept.entrySaved(index.Entries[17].get());
    auto e = std::make_unique<TdbEintrag>();
    e->setBauteil("added");
    index.Entries.push_back(std::move(e));
    index.FileList.push_back("/lib/3/added_k.ini");
    index.touch();
    kept.entrySaved(nullptr);

    FoundList found;
    kept.run("a", found);
    EXPECT_EQ(builds, kept.fullBuilds());
    expectSameRuns(kept, index, gen);

    // The watch: a file created, one removed, and an INI file loaded again (its two records
    // replaced by three).
    IndexRowChanges rows;
    rows.complete = true;
    rows.changeCountBefore = index.changeCount;
    std::vector<std::string> now = pathsOf(index.FileList);
    now.erase(now.begin() + 5);
    now.insert(now.begin() + 700, "/lib/7/zzloaded.pdf");
    rows.list = PathChanges{{5}, {700}};
    PathList watched = listOf(now);
    index.FileList.swap(watched);
    index.FileNames.rebuildFromList();
    std::vector<std::unique_ptr<TdbEintrag>> retired;
    for (const std::size_t i : {std::size_t{40}, std::size_t{3}}) {
        retired.push_back(std::move(index.Entries[i]));
        index.Entries.erase(index.Entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    rows.entriesGone = {3, 40};
    for (const char* bauteil : {"zzloaded1", "zzloaded2", "zzloaded3"}) {
        auto loaded = std::make_unique<TdbEintrag>();
        loaded->setBauteil(bauteil);
        loaded->setDescr("wieder geladen");
        index.Entries.push_back(std::move(loaded));
    }
    index.touch();
    kept.libraryChanged(rows);
    kept.run("zzloaded", found);
    EXPECT_EQ(builds, kept.fullBuilds());
    EXPECT_EQ(3u, kept.lastCounts().entries);
    EXPECT_EQ(1u, kept.lastCounts().fileNames);
    EXPECT_EQ(1u, kept.lastCounts().paths);
    expectSameRuns(kept, index, gen);

    // A list that differs everywhere is rebuilt.
    PathList other;
    for (std::size_t i = 0; i < 3000; ++i) {
        other.push_back("/lib/x/" + std::to_string(i));
    }
    index.FileList.swap(other);
    index.FileNames.rebuildFromList();
    index.touch();
    kept.setRanking(Ranking::Classic);
    kept.listReplaced(other);
    const std::size_t before = kept.fullBuilds();
    kept.run("a", found);
    EXPECT_EQ(before + 1, kept.fullBuilds());
    expectSameRuns(kept, index, gen);
}

}  // namespace
}  // namespace dsl
