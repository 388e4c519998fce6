#include "corpus.h"

// Placeholder so the tree builds while the generator is written.
namespace dsl::bench {
Corpus generateCorpus(const CorpusOptions&)
{
    return {};
}

void writeStartupLibrary(const std::string&, const Corpus&)
{}

void writeTree(const std::string&, const Corpus&)
{}
}  // namespace dsl::bench
