#pragma once

// The three-byte prefix in front of every candidate line of the searches: it orders the lines
// and is cut off when they are copied into FoundList.

#include <cstddef>
#include <string>
#include <string_view>

namespace dsl {

// Prefix of the description hits of the entry search. Digits sort before letters, so these
// lines come before every ranked line whose key is two capital letters.
inline constexpr std::string_view kDescriptionHitPrefix = "00>";

// The largest value whose key is two capital letters ("ZZ"). Larger values, which only texts of
// more than 675 bytes can give, put a character beyond 'Z' first.
inline constexpr std::size_t kLastLetterSortKey = 675;

// The two characters of the sort key of `v`: code 65 + v div 26, then code 65 + v mod 26, each
// code taken to its low 8 bits. 0 gives "AA", 25 "AZ", 26 "BA", 600 "XC", 675 "ZZ", 676 "[A".
std::string sortKey(std::size_t v);

// The prefix of a ranked line: sortKey(v) followed by ':'.
std::string rankedLinePrefix(std::size_t v);

}  // namespace dsl
