#pragma once

// The three-source search run on every change of the search text.

#include "search/found_list.h"
#include "search/ranking.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dsl {

struct IndexRowChanges;
struct LibraryIndex;
class PathList;
class TdbEintrag;

namespace detail {
class SearchEngine;
}  // namespace detail

// Each source appends at most 31 lines to `found`; SearchEntries empties it first. An empty
// text appends nothing. Errors are dsl::Error with the pattern engine's message:
//   SearchEntries   the fuzzy pattern of the text does not compile ("*", "lm+", "a{", "[x",
//                   "lm)"); thrown after `found` was emptied;
//   SearchFileNames ExcludeExpr failed to compile, raised at the first name that passes the
//                   fuzzy pattern (so not when none does); also the fuzzy pattern's error;
//   SearchPaths     ExcludeExpr failed to compile, raised at the first line that holds the text.
// `found` then holds what earlier calls appended. The lines of SearchEntries refer to records
// of index.Entries; the others refer to none. SearchPaths searches `list` (the program passes
// index.FileList). Each call builds the tables it scans afresh, on one thread (tens of
// milliseconds at a million paths); the window and the CLI use Searcher, which keeps them.
void SearchEntries(const std::string& text, const LibraryIndex& index, FoundList& found);
void SearchFileNames(const std::string& text, const LibraryIndex& index, FoundList& found);
void SearchPaths(const std::string& text, const PathList& list, const LibraryIndex& index, FoundList& found);

// The longest search text the search field and the command line take, in characters: far more
// than any designation or path fragment anyone types, and short enough that no pasted text
// costs a keystroke more than an ordinary one (texts of thousands of "^" or "a|" took seconds to
// minutes at a million paths; at this length they cost what the text "." costs, bench_hostile).
inline constexpr std::size_t kMaxSearchTextLength = 1000;

// The characters of `text` by the decoding rule: characters of valid UTF-8, else bytes
// (Windows-1252).
std::size_t searchTextLength(std::string_view text);

// "Der Suchtext ist länger als 1000 Zeichen."-style refusal for a text over the limit.
std::string searchTextTooLongMessage();

// Lines each source gave in the last run.
struct SourceCounts
{
    std::size_t entries = 0;    // SearchEntries: they come first in FoundList
    std::size_t fileNames = 0;  // SearchFileNames: next
    std::size_t paths = 0;      // SearchPaths: last
};

struct SearcherOptions
{
    // Threads that scan; 0 means one per CPU this process may run on (at most 16).
    unsigned threads = 0;
    // A scan is cut into chunks of at least this many items, one thread each. Tests make it
    // small to run the chunk merging on tiny indexes.
    std::size_t chunkItems = 16384;
};

// What the search field's change handler runs: SearchEntries, SearchFileNames and
// SearchPaths(text, index.FileList) in order into `found`, with the same results and errors.
//
// It keeps, between calls, tables made from the index (built at the first run or by prepare()).
// They are rebuilt when index.changeCount or the sizes of FileList, FileNames or Entries change,
// or index.collator is another; whoever changes the index must call touch(). Whoever knows what
// changed says so after the change instead (entrySaved, listReplaced, libraryChanged), and the
// tables are updated for it; a rebuild at the next run stays for any other change. Not for use
// from several threads at once; `index` must outlive it.
class Searcher
{
public:
    explicit Searcher(const LibraryIndex& index, SearcherOptions options = {});
    // A searcher for `index`, a copy of from's index made by copyIndex (before either changed),
    // with from's tables and ranking: no build. It runs on threads of its own. Reads only what
    // from's runs leave alone once from's tables are in step (prepare() has run), so it may be
    // made while another thread runs `from`.
    Searcher(const Searcher& from, const LibraryIndex& index);
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    void run(const std::string& text, FoundList& found);

    // Builds the tables now (after the start-up), so that the first keystroke does not.
    void prepare();

    // Lines of each source in the last run; after an error, those appended before it.
    const SourceCounts& lastCounts() const;

    // Threads the scans run on.
    unsigned threads() const;

    // The ranking of the next runs (Ranking::Classic at first); a change forgets the hits kept.
    // Ranking::PartNumber is described in part_number.h; its tables are built at its first run
    // or by prepare().
    void setRanking(Ranking ranking);
    Ranking ranking() const;

    // After saveEditedEntry, saveNewEntry or saveForLine (once or several times): `entry` is the
    // record saved in place (nullptr for none); records and FileList lines appended since the
    // tables were made are taken as new. Nothing else of the index may have changed meanwhile.
    // A few milliseconds at a million paths. The part-number ranking's own tables are rebuilt at
    // its next run.
    void entrySaved(const TdbEintrag* entry);

    // After index.FileList was replaced (a Refresh: adoptRefreshedList), `before` being the list
    // the index held until then. The path tables are updated by the rows that differ when they
    // are few (tens of milliseconds at a million paths, for one pass over both lists) and
    // rebuilt at the next run otherwise. Entries must not have changed meanwhile.
    void listReplaced(const PathList& before);

    // After applyLibraryChanges (the watch), which said in `rows` what it changed: FileList's
    // rows and the records that left Entries and came at its end. The tables are updated for
    // those rows when they are few against the index (a file created, an INI file loaded
    // again: a few milliseconds at a million paths, as they move in place) and rebuilt at the
    // next run otherwise, or when they were not in step with the index before the changes.
    void libraryChanged(const IndexRowChanges& rows);

    // How often a table was built from the whole index: for tests and benchmarks.
    std::size_t fullBuilds() const;

private:
    std::unique_ptr<detail::SearchEngine> m_engine;
};

}  // namespace dsl
