#pragma once

// Brings a library's full-text index up to date with its PDFs.
//
// Incremental: a PDF whose size and modification time are those recorded is left alone; new and
// changed PDFs are extracted by worker processes, several at once; rows of files that are gone
// from the list (removed, renamed, now excluded) are deleted. Results are committed in small
// batches, so a stop loses at most the files being extracted, and readers see progress as it
// happens.
//
// What the PDF itself causes (no text, encrypted, not a PDF, broken) is final until the file
// changes. What may be the machine's or the moment's is tried again at a later run: a worker that
// crashed or was killed (a crash of poppler's cannot be told from a kill from outside, so both
// count), a time-out on a busy machine, and a file that was still being written: it changed
// between its listing, the start and the end of its extraction, or it was younger than
// kFulltextSettleTime. Its row keeps what the try gave, the attempts so far and the time of the
// last; the next try is due kFulltextFirstRetryPause after the first attempt, six times that after
// the second (10 s, 60 s), and after kFulltextMaxAttempts the row is final until the file changes
// again. A file that changes while it waits is not read before its pause is over either, so a
// copy in progress is read once it has stopped changing.
//
// One update per index at a time (fulltext_lock.h): a second one waits or ends at once. An index
// that SQLite finds damaged is set aside shard by shard and made anew in the same run
// (fulltext_db.h).
//
// A run goes through the phases of FulltextPhase in order, and a stop is heeded in each, between
// steps that take a few milliseconds at most: each page of an older index counted, each recorded
// row read, each candidate compared (one stat), each row removed, each look of the hand-off at
// the extraction (every 10 ms), each step of the merge (FTS5's 'merge' command for a few pages,
// so that the merge at the end costs a stop one step instead of all of it). Every step leaves
// the index sound: what is committed is whole files, and an FTS5 merge cut short is taken up
// again by the next run's merge. A stopped run leaves its write-ahead logs for the next writer
// to copy into the shards. At 100 000 unchanged PDFs a stop in the comparison or the merge
// returns in 4 to 8 ms, most of it handing back the memory of the rows read.

#include "fulltext/extract_state.h"
#include "fulltext/extract_worker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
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

// Leaves out of `pdfs` those whose real path lies outside the library folder `appDir`: a list
// saved before links out of the library were left out may still name files through one. Costs
// one lstat per file and one realpath per folder. Once `stop` is set (looked at before each
// file) it ends, and `pdfs` keeps only the files it has checked.
void keepInsideLibrary(std::vector<std::string>& pdfs,
                       const std::string& appDir,
                       const std::atomic<bool>* stop = nullptr);

// Tries of a file whose failure was not the PDF's, the first included.
inline constexpr int kFulltextMaxAttempts = 3;
// Long enough for a crowded machine to calm down or a copy to go on; the next pause is
// kFulltextRetryPauseFactor times the one before.
inline constexpr std::chrono::seconds kFulltextFirstRetryPause{10};
inline constexpr int kFulltextRetryPauseFactor = 6;
// A file modified less than this before its extraction may still be being copied or downloaded;
// copying tools write at least every few seconds.
inline constexpr std::chrono::seconds kFulltextSettleTime{5};

// The parts of a run, in the order they come.
enum class FulltextPhase {
    Migrate,  // an index of an older program gets what it lacks, counted from its pages
    Compare,  // the recorded rows are read and the candidates compared with them
    Remove,   // the rows of files that are no longer among the candidates are deleted
    Extract,  // new and changed files are extracted and written
    Merge,    // FTS5's segments are merged, a few pages at a time
};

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
    // Set from another thread to end the update early; running workers are killed. Heeded in
    // every phase (see above); what was committed stays, and a later run goes on from there.
    const std::atomic<bool>* stop = nullptr;
    // Called just before each look at `stop`, with the phase the run is in; a test sets the stop
    // from within a phase with it. On the updating thread, but for Merge on the shards' writer
    // threads, several at once.
    std::function<void(FulltextPhase phase)> stopCheck;
    // When another update holds the index: false ends this one at once (FulltextCounts::busy);
    // true waits for the other to end, and a stop ends the wait.
    bool waitIfBusy = false;
    // Called on the updating thread with a German message the user should see while the run goes
    // on: that it waits for another program, that a damaged index is being made anew.
    std::function<void(const std::string& message)> notice;
    // The wall clock for the pauses between attempts and the age of a file; the system's when
    // empty. Read once, at the start of the run.
    std::function<std::chrono::system_clock::time_point()> now;
};

struct FulltextCounts
{
    std::size_t total = 0;      // candidates
    std::size_t unchanged = 0;  // size and mtime as recorded: not extracted again
    std::size_t removed = 0;    // rows deleted: files no longer among the candidates
    std::size_t missing = 0;    // candidates that could not be looked at (gone since the walk)
    // Files extracted in this run, by the state they got (Indexed: with text).
    std::array<std::size_t, kExtractStateCount> extracted{};
    // Files that wait to be tried again, whether tried in this run or still in their pause (those
    // are counted nowhere else); and when the first of them is due, if any.
    std::size_t retry = 0;
    std::optional<std::chrono::system_clock::time_point> nextRetry;
    // The stop flag ended the run early, in whichever phase: one stopped in its merge has dealt
    // with every file, but left FTS5's segments as they were.
    bool stopped = false;
    bool busy = false;     // another update had the index and this one did nothing
    bool rebuilt = false;  // damaged shards were set aside and made anew

    std::size_t failed() const;
};

// Updates the index at `dbPath` (created when missing) for `pdfs`. Throws Error when the index
// cannot be opened or written (damage aside, which is repaired), or the worker cannot be started;
// what was committed stays.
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

// The notice of a run that waits for another update of the index.
std::string fulltextWaitingMessage();

// "Volltext: 1 234 von 8 669 Datenblättern": the progress line of the window and the CLI, the
// numbers grouped by thousands with a blank.
std::string fulltextProgressText(std::size_t done, std::size_t total);

}  // namespace dsl
