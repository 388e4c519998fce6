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

    // The pattern text, e.g. ".*l.*m.*7.*".
    const std::string& expression() const { return m_expression; }

    // Throws Error with the engine's message when the pattern does not compile ("*", "lm+",
    // "a{", "[x", "lm)"). Must be called before matches().
    void compile();

    // True when the pattern matches `text` (a plain pattern never matches an empty text). Safe to
    // call from several threads at once after compile().
    bool matches(std::string_view text) const;

    // True when the query holds no pattern character and matches() is a subsequence scan.
    bool isPlain() const { return m_plain; }

private:
    std::string m_query;
    std::string m_expression;
    bool m_plain = false;
    Regex m_regex;
};

// True when `q`'s bytes occur in `text` in order (the plain pattern's match).
bool isSubsequence(std::string_view q, std::string_view text);

}  // namespace dsl
