#pragma once

// The fuzzy pattern of a query: ".*" then each query byte followed by ".*" ("lm7" gives
// ".*l.*m.*7.*"), compiled case-sensitive. A query without pattern characters matches exactly
// the texts that hold its bytes in order, which a plain subsequence scan decides.

#include "platform/regex.h"

#include <string>
#include <string_view>

namespace dsl {

class FuzzyPattern
{
public:
    // `q` is the prepared query (ASCII-lowered by the caller); it must not be empty.
    explicit FuzzyPattern(std::string_view q);

    // Throws Error with the engine's message when the pattern does not compile ("*", "lm+",
    // "[x", "lm)"); matches() then throws it too.
    void compile() const;

    // True when the pattern matches `text`; never for an empty text. Safe to call from several
    // threads at once.
    bool matches(std::string_view text) const;

    // True when the query holds no pattern character and matches() is a subsequence scan.
    bool isPlain() const { return m_plain; }

private:
    std::string m_query;
    bool m_plain = false;
    Regex m_regex;
};

// True when `q`'s bytes occur in `text` in order (the plain pattern's match).
bool isSubsequence(std::string_view q, std::string_view text);

}  // namespace dsl
