#include "search/gap_score.h"

// The gap score says how closely the query's bytes follow one another in a name. Scanning from
// the start offset, each byte of the name is compared with the next query byte still to find:
// a match adds the gap (bytes passed since the previous match) to the score and clears it; a byte
// equal to the one matched last clears the gap without matching; any other byte widens it. The
// scan stops when the query is used up or the name ends. So repeated letters cost nothing:
//
//   "lm317" for "l7": 'm', '3', '1' are passed before '7'   -> 3
//   "l1l7"  for "l7": the second 'l' clears the gap of 1     -> 0
//   "aab"   for "ab": the second 'a' clears the gap          -> 0
//
// The score only ranks hits; whether a name is a hit is the fuzzy pattern's business, which is
// why a scan that runs out of name early still returns what it added up. One pass, no
// allocation, O(length of the name).

namespace dsl {

std::size_t gapScore(std::string_view name, std::string_view q, std::size_t start)
{
    std::size_t pos = 0;  // next byte of q to find
    std::size_t score = 0;
    std::size_t gap = 0;
    int last = -1;  // no byte matched yet; never equal to a byte of the name
    for (std::size_t j = start; j < name.size() && pos < q.size(); ++j) {
        const auto c = static_cast<unsigned char>(name[j]);
        if (name[j] == q[pos]) {
            score += gap;
            gap = 0;
            last = static_cast<unsigned char>(q[pos]);
            ++pos;
        } else if (c == last) {
            gap = 0;
        } else {
            ++gap;
        }
    }
    return score;
}

}  // namespace dsl
