#pragma once

// Generator of large realistic libraries for the benchmarks: part numbers with makers' prefixes
// and package suffixes, nested maker/category folders, German and English names with umlauts and
// blanks, component INI files with a few to a hundred sections. Fixed seed: the same corpus on
// every machine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dsl::bench {

struct CorpusOptions
{
    std::size_t paths = 100000;   // lines of filelist.txt, INI files included
    std::size_t iniFiles = 1100;  // component INI files among them
    std::size_t entries = 20000;  // sections over all INI files
    std::uint32_t seed = 20261222;
};

struct IniFile
{
    std::string relativePath;  // below the library root, "/"-separated
    std::string content;       // CR LF lines
};

struct Corpus
{
    std::vector<std::string> relativePaths;  // every file, INI files included, walk-like order
    std::vector<IniFile> iniFiles;
};

Corpus generateCorpus(const CorpusOptions& options);

// A new empty folder below TMPDIR (or /tmp) named after `prefix`, with trailing "/".
std::string makeTempFolder(const std::string& prefix);

// Writes `root` + "filelist.txt" (absolute paths below root) and every INI file, so a start-up
// reads the list instead of walking. `root` ends with "/".
void writeStartupLibrary(const std::string& root, const Corpus& corpus);

// Creates every file of the corpus (empty files except the INI files) below `root`, for
// benchmarks of the walk.
void writeTree(const std::string& root, const Corpus& corpus);

}  // namespace dsl::bench
