// The block substring search and the byte masks against the plain library answers, over many
// texts of a small alphabet (so that first and last bytes match often) and every query length
// the block filter treats differently.

#include "search/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dsl {
namespace {

TEST(ByteScan, FindsWhatStringFindFinds)
{
    std::mt19937 rng(99);
    const std::string alphabet = "aab-\xE4 ";
    auto text = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += alphabet[rng() % alphabet.size()];
        }
        return s;
    };
    for (int round = 0; round < 30000; ++round) {
        // The text lies inside a larger block, as a path inside the pool of all paths.
        const std::string before = text(rng() % 3);
        const std::string t = text(rng() % 70);
        const std::string after = text(rng() % 40);
        const std::string block = before + t + after;
        const std::string q = text(1 + rng() % 5);
        const std::size_t want = t.find(q);
        const char* s = block.data() + before.size();
        ASSERT_EQ(findBytes(s, t.size(), t.size() + after.size(), q), want)
            << '"' << t << "\" / \"" << q << '"';
        ASSERT_EQ(findBytes(t, q), want);
        if (want != std::string::npos) {
            ASSERT_TRUE(mayHold(byteMask(t), byteMask(q)));
        }
    }
}

TEST(ByteScan, MaskTellsWhichLettersAndDigitsATextHolds)
{
    EXPECT_TRUE(mayHold(byteMask("lm317.pdf"), byteMask("l7")));
    EXPECT_FALSE(mayHold(byteMask("lm317.pdf"), byteMask("l8")));
    EXPECT_FALSE(mayHold(byteMask("abc"), byteMask("abcz")));
    EXPECT_TRUE(mayHold(byteMask("any"), byteMask("")));
}

TEST(ByteScan, HoldsInOrderFromAnOffset)
{
    EXPECT_TRUE(holdsInOrder("xlm317", 2, "lm7", 1));
    EXPECT_FALSE(holdsInOrder("xlm317", 3, "lm7", 1));
    EXPECT_TRUE(holdsInOrder("abc", 3, "a", 1));
}

}  // namespace
}  // namespace dsl
