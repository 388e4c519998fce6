#pragma once

// Brings a library's full-text index up to date with its PDFs.
//
// Incremental: a PDF whose size and modification time are those recorded is left alone,
// whatever its state (a file that failed is not tried again until it changes); new and changed
// PDFs are extracted by worker processes, several at once; rows of files that are gone from the
// list (removed, renamed, now excluded) are deleted. Results are committed in small batches, so
// a stop loses at most the files being extracted, and readers see progress as it happens.

#include "fulltext/extract_state.h"
#include "fulltext/extract_worker.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dsl {

struct LibraryIndex;
class PathList;
class Regex;

// The PDFs of index.FileList to be indexed: lines ending in ".pdf" (any case) that
// index.ExcludeExpr does not match, in list order. Throws the pattern's Error when ExcludeExpr
// failed to compile.
std::vector<std::string> fulltextCandidates(const LibraryIndex& index);

// The same for a list and an exclusion pattern of their own (a copy, for another thread); stops
// early, with what it has, once `stop` is set.
std::vector<std::string>
fulltextCandidates(const PathList& list, const Regex& exclude, const std::atomic<bool>* stop = nullptr);

struct FulltextOptions
{
    // Worker processes at once; 0 counts as 1.
    unsigned jobs = 1;
    // Shards of a new index (0: by the machine); an existing index keeps its own.
    std::size_t shards = 0;
    ExtractOptions extract;
    // Called on the updating thread after each file: files dealt with so far (unchanged ones
    // included) and the number of candidates.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Set from another thread to end the update early; running workers are killed.
    const std::atomic<bool>* stop = nullptr;
};

struct FulltextCounts
{
    std::size_t total = 0;      // candidates
    std::size_t unchanged = 0;  // size and mtime as recorded: not extracted again
    std::size_t removed = 0;    // rows deleted: files no longer among the candidates
    std::size_t missing = 0;    // candidates that could not be looked at (gone since the walk)
    // Files extracted in this run, by the state they got (Indexed: with text).
    std::array<std::size_t, kExtractStateCount> extracted{};
    bool stopped = false;  // the stop flag ended the run early

    std::size_t failed() const;
};

// Updates the index at `dbPath` (created when missing) for `pdfs`. Throws Error when the index
// cannot be opened or written, or the worker cannot be started; what was committed stays.
FulltextCounts updateFulltextIndex(const std::string& dbPath,
                                   const std::vector<std::string>& pdfs,
                                   const FulltextOptions& options);

// The workers' nice increment for an index built from the shell: below the shards' writers (at
// the caller's priority), which then keep up with them, and below what the user runs meanwhile.
inline constexpr int kFulltextWorkerNice = 5;

// The processors this process may run on, at least 1.
unsigned availableProcessors();

// Half of availableProcessors(), at least 1: the window's default, which leaves the other half
// to the user.
unsigned defaultFulltextJobs();

// "Volltext: 1 234 von 8 669 Datenblättern": the progress line of the window and the CLI, the
// numbers grouped by thousands with a blank.
std::string fulltextProgressText(std::size_t done, std::size_t total);

}  // namespace dsl
