#pragma once

// The part-number ranking ("Teilenummern zuerst"): the three sources of the search for a typed
// text that is a part number or its piece, never a pattern.
//
// The typed text and every stored text are compared in their normalised form (part_text.h).
//   1. Entries, best tier first; inside a tier the shorter (normalised) designation first, then
//      the line as the classic ranking orders equal keys:
//        1 the designation equals the text;
//        2 it starts with the text ("lm393" gives LM393D, LM393N);
//        3 the text starts with it, a lower-case "x" of it standing for one character or a
//          digit run ("irlz44npbf" gives IRLZ44N, "lm7805" LM78xx);
//        4 the core numbers match (coresMatch): "78m05" gives MC78M05 and L78M05;
//        5 it holds the text from a word or number start ("317" gives LM317);
//        6 the description holds the text as a whole word, 7 as the start of a word;
//        8 it holds the text's bytes in order (the classic fuzzy hit), by the gap score first;
//        9 the description holds the text inside a word ("regler" in "Spannungsregler").
//      Each record gives one line, of its best tier.
//   2. File names that hold the text's bytes in order: those whose base name (the name before
//      its last ".") equals the text, then those whose base name starts with it, then the rest
//      by the gap score; then the path.
//   3. Paths that hold the text: by where it starts in the normalised path, then the path.
// The same 31 lines per source, the same line texts, references and merging of equal lines as
// the classic ranking (top_lines.h). The typed text raises no error; the exclusion pattern is
// tested as in the classic ranking and raises as there. A text that normalises to nothing
// ("-", " ") gives no lines.
//
// Speed: as the classic scans, compact tables read front to back, byte masks that rule out
// most items, and a one-letter text decided by masks alone; the hits of a text are kept so
// that a text that extends it scans only those (every tier but the core-number one holds for
// a shorter text if it holds for the longer; core matches come from a lookup table). The
// normalised tables are built at the first search in this mode and after the index changes.

#include "search/search.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace dsl {

class LatinCollation;
class WorkPool;
struct EntryTables;
struct PathTables;

namespace detail {

// What the part-number search shares with the classic one: the index and the tables that
// order the candidate lines. All must be up to date with the index.
struct PartNumberInputs
{
    const LibraryIndex& index;
    const EntryTables& entryTables;
    const PathTables& pathTables;
    const LatinCollation& latin;
    WorkPool* pool;          // may be null: everything on the calling thread
    std::size_t chunkItems;  // a scan is cut into chunks of at least this many items
};

class PartNumberSearch
{
public:
    PartNumberSearch();
    ~PartNumberSearch();
    PartNumberSearch(const PartNumberSearch&) = delete;
    PartNumberSearch& operator=(const PartNumberSearch&) = delete;

    // Builds the normalised tables now, unless they are up to date.
    void prepare(const PartNumberInputs& in);

    // One keystroke: `found` is emptied and gets the lines of the three sources in order;
    // `counts` says how many each gave. Throws the exclusion pattern's error as the classic
    // search does (after the lines before it were appended).
    void run(const PartNumberInputs& in, const std::string& text, FoundList& found, SourceCounts& counts);

    // Forgets the hits kept from earlier texts.
    void forget();

    // The normalised tables and the kept hits of one text (part_number.cpp).
    struct Tables;
    struct Level;

private:
    std::unique_ptr<Tables> m_tables;
    std::vector<Level> m_levels;  // each level's text is a proper prefix of the next one's
};

}  // namespace detail
}  // namespace dsl
