/*
 * Table-driven checks of two byte-wise routines of the fuzzy search. One adds up the gaps between
 * matched query bytes from a given offset; the other also decides whether the whole query is found
 * in order and where its first byte lies.
 */
#include "search/gap_score.h"

#include <gtest/gtest.h>

#include <string>

namespace dsl {
namespace {

TEST(GapScore, AddsTheBytesPassedBetweenMatches)
{
    struct Case
    {
        const char* name;
        std::string n;
        std::string q;
        std::size_t start;
        std::size_t score;
    };

    // A later byte equal to q[0] restarts the running gap: in "l1l7" the '1' makes it 1, the
    // second 'l' sets it back to 0, and '7' adds 0. In "lxm3y7" the 'm' adds 1 and the '7' adds 2,
    // giving 3.
    const Case cases[] = {
        {"'m', '3' and '1' passed before '7'", "lm317", "l7", 0, 3},
        {"the second 'l' clears the gap of 1", "l1l7", "l7", 0, 0},
        {"a repeated first letter costs nothing", "aab", "ab", 0, 0},
        {"gaps add up over several matches", "lxm3y7", "lm7", 0, 3},
        {"a capital in the name never matches", "LM317", "lm", 0, 0},
        {"the name ends before the query: what was added", "l3m", "lmx", 0, 1},
        {"q[0] never met scores 0", "xyz", "ab", 0, 0},
        {"bytes before the first match count from the start", "xl7", "l7", 0, 1},
        {"the scan starts at the offset given", "al7", "l7", 1, 0},
        {"a pattern character matches only itself", "a.b", ".b", 1, 0},
        {"'.' is not 'any byte' here", "axb", ".b", 0, 0},
        {"non-ASCII bytes compare as bytes",
         "\xC3\xA4xb",
         "\xC3"
         "b",
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gapScore(c.n, c.q, c.start), c.score);
    }
}

TEST(GapScore, PlainHitTestsAndScoresFromTheFirstOccurrence)
{
    struct Case
    {
        const char* name;
        std::string n;
        std::string q;
        bool hit;
        std::size_t first;
        std::size_t score;
    };

    const Case cases[] = {
        {"lm317 for l7", "lm317", "l7", true, 0, 3},
        {"starts at the first 'l'", "xlm7", "lm7", true, 1, 0},
        {"the second 'l' clears the gap", "al1l7", "l7", true, 1, 0},
        {"a later match is found past a miss", "lxyl7", "l7", true, 0, 0},
        {"the query runs past the name", "lm", "lm7", false, 0, 0},
        {"capitals are other bytes", "LM7", "lm7", false, 0, 0},
        {"one byte scores 0", "zzl", "l", true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 99, so a hit that leaves an output unwritten fails. On a miss both
        // outputs are left unchecked.
        std::size_t first = 99;
        std::size_t score = 99;
        ASSERT_EQ(plainFuzzyHit(c.n, c.q, first, score), c.hit);
        if (c.hit) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(score, c.score);
        }
    }
}

}  // namespace
}  // namespace dsl
