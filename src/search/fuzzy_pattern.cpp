#include "search/fuzzy_pattern.h"

#include "search/byte_scan.h"

// The fuzzy pattern puts ".*" before, between and after the query's bytes, so "lm7" becomes
// ".*l.*m.*7.*": it matches a text that holds 'l', then later 'm', then later '7', with anything
// in between ("lm7805" and "xlm317" both hold l..m..7; "ml7" does not).
//
// Query bytes go into the pattern unescaped, so a pattern character keeps its meaning there:
// '*' and '+' follow a ".*" and fail to compile; '?' makes the ".*" before it lazy; '.' matches
// any byte; '[' opens a set; '\' escapes the '.' after it; and so on. A '{' is always followed by
// ".*", so it never begins a count and stands for itself. A query with no pattern character
// ("plain") matches exactly the texts that hold its bytes in order, which a subsequence scan
// decides without the engine (holdsInOrder): each query byte is matched at its first occurrence
// after the previous match. Taking the first occurrence is always safe (a later one leaves less
// text for the rest), so the scan is one pass over the text, O(length of text).

namespace dsl {
namespace {

// The bytes that mean something in the pattern outside a set. ']', '}', '-' and '{' (never the
// start of a count here) are literal there, so a query holding them is still plain.
constexpr std::string_view kPatternBytes = ".*?+[()|^$\\";

}  // namespace

FuzzyPattern::FuzzyPattern(std::string_view q)
    : m_query(q)
{
    m_plain = m_query.find_first_of(kPatternBytes) == std::string::npos;
    if (m_plain) {
        return;
    }
    std::string expression;
    expression.reserve(2 + 3 * q.size());
    expression = ".*";
    for (char c : q) {
        expression += c;
        expression += ".*";
    }
    m_regex.setExpression(std::move(expression));
}

void FuzzyPattern::compile() const
{
    // A plain pattern always compiles; its matching needs no engine.
    if (!m_plain) {
        m_regex.compile();
    }
}

bool FuzzyPattern::matches(std::string_view text) const
{
    if (m_plain) {
        return isSubsequence(m_query, text);
    }
    return m_regex.matches(text);
}

bool isSubsequence(std::string_view q, std::string_view text)
{
    return q.size() <= text.size() && holdsInOrder(text, 0, q, 0);
}

}  // namespace dsl
