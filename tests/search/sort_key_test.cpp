#include "search/sort_key.h"

#include <gtest/gtest.h>

namespace dsl {
namespace {

TEST(SortKey, TwoCharactersFromTheQuotientAndRemainderBy26)
{
    struct Case
    {
        std::size_t v;
        std::string key;
    };

    const Case cases[] = {
        {0, "AA"},
        {1, "AB"},
        {25, "AZ"},
        {26, "BA"},
        {600, "XC"},
        {675, "ZZ"},
        // Past 675 the first character leaves the capitals: 65 + 26 is '['.
        {676, "[A"},
        {700, "[Y"},
        // 65 + 32 is 'a': the collation takes it for 'A' with case ignored.
        {832, "aA"},
        // Codes past 255 keep their low 8 bits: 65 + 191 = 256 gives a NUL byte.
        {4966, std::string("\0A", 2)},
        {4993,
         "\x01"
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(sortKey(c.v), c.key);
    }
}

TEST(SortKey, RankedPrefixEndsInAColon)
{
    EXPECT_EQ(rankedLinePrefix(600), "XC:");
    EXPECT_EQ(rankedLinePrefix(0), "AA:");
    EXPECT_EQ(kDescriptionHitPrefix, "00>");
}

}  // namespace
}  // namespace dsl
