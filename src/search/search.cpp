#include "search/search.h"

#include "index/library_index.h"
#include "platform/error.h"

// Placeholder so the tree builds while the search is written.
namespace dsl {
void SearchEntries(const std::string&, const LibraryIndex&, FoundList& found)
{
    found.clear();
}

void SearchFileNames(const std::string&, const LibraryIndex&, FoundList&)
{}

void SearchPaths(const std::string&, const PathList&, const LibraryIndex&, FoundList&)
{}

Searcher::Searcher(const LibraryIndex& index)
    : m_index(index)
{}

Searcher::~Searcher() = default;

void Searcher::run(const std::string& text, FoundList& found)
{
    SearchEntries(text, m_index, found);
    SearchFileNames(text, m_index, found);
    SearchPaths(text, m_index.FileList, m_index, found);
}
}  // namespace dsl
