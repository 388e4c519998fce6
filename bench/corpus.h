#pragma once

// Generator of large realistic libraries for the benchmarks: part numbers with makers' prefixes
// and package suffixes, nested maker/category folders, German and English names with umlauts and
// blanks, component INI files with a few to a hundred sections. Fixed seed: the same corpus on
// every machine.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// The start-up benchmarks' proportions: 11 component INI files per 1 000 paths, one entry per
// five paths (a million paths: 11 000 INI files, 200 000 entries).
CorpusOptions startupLibraryOptions(std::size_t paths);

// A new empty folder below TMPDIR (or /tmp) named after `prefix`, removed with everything in
// it when the object goes.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }  // with trailing "/"

private:
    std::string m_path;
};

// True when the variable is set to something other than "" or "0".
bool envSet(const char* name);

// The median of the values, 0 for none.
double median(std::vector<double> values);

// One T(n) per n, made on first use and kept for the whole run: a library of a million paths
// takes seconds to write, and every benchmark of that size reads the same one.
template <class T>
T& onePerSize(std::size_t n)
{
    static std::map<std::size_t, std::unique_ptr<T>> made;
    auto& slot = made[n];
    if (!slot) {
        slot = std::make_unique<T>(n);
    }
    return *slot;
}

// Writes `root` + "filelist.txt" (absolute paths below root) and every INI file, so a start-up
// reads the list instead of walking. `root` ends with "/".
void writeStartupLibrary(const std::string& root, const Corpus& corpus);

// Creates every file of the corpus (empty files except the INI files) below `root`, for
// benchmarks of the walk.
void writeTree(const std::string& root, const Corpus& corpus);

}  // namespace dsl::bench
