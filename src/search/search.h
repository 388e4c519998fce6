#pragma once

// The three-source search run on every change of the search text.

#include "search/found_list.h"

#include <memory>
#include <string>

namespace dsl {

struct LibraryIndex;
class PathList;

// Each source appends at most 31 lines to `found`; SearchEntries empties it first. Errors (a
// fuzzy pattern that does not compile, an exclusion pattern that failed) are thrown after the
// lines collected before them were appended.
void SearchEntries(const std::string& text, const LibraryIndex& index, FoundList& found);
void SearchFileNames(const std::string& text, const LibraryIndex& index, FoundList& found);
void SearchPaths(const std::string& text, const PathList& list, const LibraryIndex& index, FoundList& found);

// What the search field's change handler runs: the three searches in order into `found`.
// May keep state between calls to answer a text that extends the previous one faster; the
// result is always exactly that of a search from scratch.
class Searcher
{
public:
    explicit Searcher(const LibraryIndex& index);
    ~Searcher();

    void run(const std::string& text, FoundList& found);

private:
    const LibraryIndex& m_index;
};

}  // namespace dsl
