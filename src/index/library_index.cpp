#include "index/library_index.h"

#include "platform/collate.h"

namespace dsl {

LibraryIndex::LibraryIndex()
    : collator(&Collator::user())
{}

Regex exclusionExpression(std::string pattern)
{
    Regex expr;
    expr.setIgnoreCase(true);
    expr.setMatchByTextEncoding(true);
    expr.setExpression(std::move(pattern));
    return expr;
}

}  // namespace dsl
