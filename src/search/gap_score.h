#pragma once

// The gap score that ranks the fuzzy hits of the entry and file-name searches (lower is better).

#include "search/byte_scan.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace dsl {

// Gap score of `name` for the prepared query `q`, scanning `name` from the 0-based offset
// `start`: the sum, over the query bytes matched in turn, of the bytes passed since the previous
// match (or since `start`), where meeting the byte last matched again sets the running gap back
// to 0. Callers start at the first occurrence of q[0], so its match adds nothing. Bytes are
// compared exactly. The scan may end before all of `q` is matched; the score is then what the
// matches so far added. Never more than name.size().
std::size_t gapScore(std::string_view name, std::string_view q, std::size_t start);

// The fuzzy test and the score of a plain query (one without pattern characters) in one pass.
// Returns true when `name` holds q's bytes in order; then `first` is the 0-based offset of the
// first occurrence of q[0] and `score` is gapScore(name, q, first), computed only for hits.
inline bool plainFuzzyHit(std::string_view name, std::string_view q, std::size_t& first, std::size_t& score)
{
    const auto* hit = static_cast<const char*>(std::memchr(name.data(), q[0], name.size()));
    if (hit == nullptr) {
        return false;
    }
    first = static_cast<std::size_t>(hit - name.data());
    // Most names that hold q[0] do not hold the rest in order; find that out without scoring.
    if (!holdsInOrder(name, first + 1, q, 1)) {
        return false;
    }
    score = gapScore(name, q, first);
    return true;
}

}  // namespace dsl
