/*
 * Starts each index with a borrowed pointer to the user collation.
 */
#include "index/library_index.h"

#include "platform/collate.h"

namespace dsl {

LibraryIndex::LibraryIndex()
    : collator(&Collator::user())
{}

}  // namespace dsl
