#include "search/fuzzy_pattern.h"

// Placeholder so the tree builds while the pattern is written.
namespace dsl {
FuzzyPattern::FuzzyPattern(std::string_view q)
    : m_query(q)
{}

void FuzzyPattern::compile()
{
    m_regex.compile();
}

bool FuzzyPattern::matches(std::string_view text) const
{
    return m_regex.matches(text);
}

bool isSubsequence(std::string_view, std::string_view)
{
    return false;
}
}  // namespace dsl
