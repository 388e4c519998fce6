#include "search/fuzzy_pattern.h"

#include "search/byte_scan.h"

// The fuzzy pattern puts ".*" before, between and after the query's bytes, so "lm7" becomes
// ".*l.*m.*7.*": it matches a text that holds 'l', then later 'm', then later '7', with anything
// in between ("lm7805" and "xlm317" both hold l..m..7; "ml7" does not).
//
// Query bytes go into the pattern unescaped, so a pattern character keeps its meaning there:
// '*' and '+' follow a ".*" and fail to compile; '?' makes the ".*" before it lazy; '.' matches
// any byte; '[' opens a set; '\' escapes the '.' after it; and so on. A '{' always follows a
// ".*", a repetition, so outside a set it fails to compile as '*' and '+' do. A query with no pattern
// character
// ("plain") matches exactly the texts that hold its bytes in order, which a subsequence scan
// decides without the engine (holdsInOrder): each query byte is matched at its first occurrence
// after the previous match. Taking the first occurrence is always safe (a later one leaves less
// text for the rest), so the scan is one pass over the text, O(length of text).

namespace dsl {
namespace {

// The bytes that mean something in the pattern outside a set. ']', '}' and '-' are literal there,
// so a query holding them is still plain.
constexpr std::string_view kPatternBytes = ".*?+{[()|^$\\";

}  // namespace

FuzzyPattern::FuzzyPattern(std::string_view q)
    : FuzzyPattern(q, {})
{}

FuzzyPattern::FuzzyPattern(std::string_view q, const std::vector<std::size_t>& unheld)
    : m_query(q)
{
    m_plain = m_query.find_first_of(kPatternBytes) == std::string::npos;
    if (m_plain) {
        m_never = !unheld.empty();
        return;
    }
    // A character that a text cannot hold becomes "\b\B" (a word boundary that is none, so
    // nothing matches there) outside a set, and nothing inside one. Every query byte is followed
    // by ".*", so a set opens at a query '[' and closes at the next query ']', and a '\' always
    // escapes the '.' after it, never a query byte.
    std::string expression;
    expression.reserve(2 + 3 * q.size() + 6 * unheld.size());
    expression = ".*";
    bool inSet = false;
    std::size_t u = 0;
    for (std::size_t k = 0; k <= q.size(); ++k) {
        for (; u < unheld.size() && unheld[u] == k; ++u) {
            if (!inSet) {
                expression += "\\b\\B.*";
            }
        }
        if (k == q.size()) {
            break;
        }
        const char c = q[k];
        expression += c;
        expression += ".*";
        if (!inSet && c == '[') {
            inSet = true;
        } else if (inSet && c == ']') {
            inSet = false;
        }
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
        return !m_never && isSubsequence(m_query, text);
    }
    return m_regex.matches(text);
}

bool isSubsequence(std::string_view q, std::string_view text)
{
    return q.size() <= text.size() && holdsInOrder(text, 0, q, 0);
}

}  // namespace dsl
