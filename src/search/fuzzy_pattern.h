#pragma once

// The fuzzy pattern of a query: ".*" then each query byte followed by ".*" ("lm7" gives
// ".*l.*m.*7.*"), compiled case-sensitive. A query without pattern characters matches exactly
// the texts that hold its bytes in order, which a plain subsequence scan decides.

#include "platform/regex.h"

#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class FuzzyPattern
{
public:
    // `q` is the prepared query (ASCII-lowered by the caller); it must not be empty.
    explicit FuzzyPattern(std::string_view q);

    // The pattern of a query of which `q` holds the bytes of the characters a text's encoding
    // has, while each offset of `unheld` (ascending, repeats allowed) marks where one that it
    // lacks stood in the query: such a character matches nothing, and in a set adds nothing.
    // Its structure is that of the whole query's pattern, so it compiles exactly when that does.
    FuzzyPattern(std::string_view q, const std::vector<std::size_t>& unheld);

    // Throws Error with the engine's message when the pattern does not compile ("*", "lm+", "a{",
    // "[x", "lm)"); matches() then throws it too.
    void compile() const;

    // True when the pattern matches `text`; never for an empty text. Safe to call from several
    // threads at once.
    bool matches(std::string_view text) const;

    // True when the query holds no pattern character and matches() is a subsequence scan (or,
    // with a character that matches nothing, always false).
    bool isPlain() const { return m_plain; }

private:
    std::string m_query;
    bool m_plain = false;
    bool m_never = false;  // plain, with a character that matches nothing
    Regex m_regex;
};

// True when `q`'s bytes occur in `text` in order (the plain pattern's match).
bool isSubsequence(std::string_view q, std::string_view text);

}  // namespace dsl
