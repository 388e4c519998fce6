#pragma once

// Datasheet-like text PDFs for the full-text benchmark: a title page with features, absolute
// maximum ratings, a pin table, ordering codes and a page of electrical characteristics; English
// or German; some file names in Windows-1252. Fixed seed: the same files on every machine.

#include <cstddef>
#include <cstdint>
#include <string>

namespace dsl::bench {

struct PdfCorpusStats
{
    std::size_t files = 0;
    std::size_t pages = 0;
    std::size_t bytes = 0;
};

// Writes `count` PDFs below `root` (ending in "/") in maker folders, and a filelist.txt that
// names them, so that a start-up reads the list instead of walking.
PdfCorpusStats writePdfCorpus(const std::string& root, std::size_t count, std::uint32_t seed = 20261224);

}  // namespace dsl::bench
