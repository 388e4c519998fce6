#pragma once

// Tables derived from the index for the scans of the searches: compact copies that a scan reads
// front to back, and the collation proxies of the candidate lines' texts. They describe the
// index as it was when they were built; after a change they are rebuilt, or updated for the
// rows that changed when the change is known (update, append, erase, apply).

#include "index/path_list.h"
#include "platform/latin_collation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class TdbEintrag;
class WorkPool;
struct LibraryIndex;

// Many strings in one byte block; string i is [end(i - 1), end(i)).
class StringPool
{
public:
    // Makes room for strings of the given sizes, to be filled through data(); their bytes are
    // zero until then.
    void assignSizes(const std::vector<std::size_t>& sizes)
    {
        m_ends.resize(sizes.size());
        std::size_t end = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            end += sizes[i];
            m_ends[i] = end;
        }
        m_bytes.assign(end, '\0');
    }

    char* data(std::size_t i) { return m_bytes.data() + (i == 0 ? 0 : m_ends[i - 1]); }

    // String i := s. The bytes after it move: a few milliseconds for tens of megabytes.
    void replace(std::size_t i, std::string_view s)
    {
        const std::size_t b = i == 0 ? 0 : m_ends[i - 1];
        const std::size_t old = m_ends[i] - b;
        m_bytes.replace(b, old, s);
        if (s.size() != old) {
            for (std::size_t k = i; k < m_ends.size(); ++k) {
                m_ends[k] = m_ends[k] - old + s.size();
            }
        }
    }

    void push_back(std::string_view s)
    {
        m_bytes.append(s);
        m_ends.push_back(m_bytes.size());
    }

    // The strings at `rows` (ascending, each below size()) go; the others close up in order. One
    // pass over the bytes after the first of them.
    void erase(const std::vector<std::size_t>& rows);

    std::size_t size() const { return m_ends.size(); }

    std::string_view operator[](std::size_t i) const
    {
        const std::size_t b = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(b, m_ends[i] - b);
    }

    // Bytes that may be read from the start of string i: up to the end of the block.
    std::size_t readable(std::size_t i) const { return m_bytes.size() - (i == 0 ? 0 : m_ends[i - 1]); }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};

// Entries, position for position.
struct EntryTables
{
    StringPool bauteilLower;
    StringPool descrLower;
    std::vector<std::uint64_t> bauteilMask;    // byteMask of bauteilLower
    std::vector<std::uint64_t> descrMask;      // byteMask of descrLower
    StringPool text;                           // Bauteil + " : " + Descr: a line of the entry search
    std::vector<std::uint8_t> valid;           // isValidUtf8 of `text`: how the collator reads it
    bool allValid = true;                      // every `valid` is 1: one encoding to match against
    std::vector<LatinCollation::Proxy> proxy;  // of `text`

    void build(const LibraryIndex& index, const LatinCollation& latin, WorkPool* pool);

    std::size_t rows() const { return valid.size(); }

    // Row i := the record `e` as it is now (a saved edit).
    void update(std::size_t i, const TdbEintrag& e, const LatinCollation& latin);

    // One row more, for `e` (an added record).
    void append(const TdbEintrag& e, const LatinCollation& latin);

    // The rows `rows` (ascending, each below rows()) go; the others close up (records removed).
    void erase(const std::vector<std::size_t>& rows);

private:
    // The masks, `valid` and the proxy of row i from its strings.
    void fillDerived(std::size_t i, const LatinCollation& latin);
};

// The changes from `before` to `after` when few rows differ and the others keep their order
// (a Refresh after files were added, removed or renamed), compared by the lowered paths and,
// with `realCase`, also by the real ones (where the collation tells case apart, the tables do);
// none when they are not found cheaply: more than `most` changed rows, or rows that moved far.
std::optional<PathChanges>
pathChangesBetween(const PathList& before, const PathList& after, std::size_t most, bool realCase);

// The paths of one PathList, position for position.
struct PathTables
{
    // Bytes of the folder every path of the list starts with (up to and including a
    // separator). Proxies summarise the bytes after it, since all paths agree before.
    std::size_t commonFolder = 0;
    // LatinCollation proxy of path.substr(commonFolder); kUnknownProxy where the common folder
    // reads differently in this path than in the others (see build()).
    std::vector<LatinCollation::Proxy> proxy;
    std::vector<std::uint8_t> valid;      // isValidUtf8 of the path: how the collator reads it
    bool allValid = true;                 // every `valid` is 1: one encoding to match against
    std::vector<std::uint64_t> pathMask;  // byteMask of the lowered path
    std::vector<std::uint64_t> nameMask;  // byteMask of the lowered file name

    void build(const PathList& list, const LatinCollation& latin, WorkPool* pool);

    std::size_t rows() const { return valid.size(); }

    // The tables for `list`, which differs from the list they were made from by `changes`: the
    // kept rows move up or down in place, the new ones are made. False, with the tables
    // unchanged, where that would not give what build() gives: when the common folder or the
    // reading of the first path changes, the collation is not the one of the build, or `changes`
    // does not fit the sizes. Then build() is due. Two passes over the rows from the first one
    // changed, within the room build() leaves: a few milliseconds at a million paths.
    bool apply(const PathList& list, const PathChanges& changes, const LatinCollation& latin);

private:
    // The text a proxy summarises (see build()); `buffer` holds it when it is not list's own.
    std::string_view textOf(const PathList& list, std::size_t i, std::string& buffer) const;
    // Fills row `row` of the tables from path i of `list`.
    void fillRow(std::size_t row,
                 const PathList& list,
                 std::size_t i,
                 const LatinCollation& latin,
                 std::string& buffer);

    std::string m_folder;       // the common folder as textOf() spells it
    bool m_lowered = true;      // proxies of lowered paths (the collation let ASCII case go)
    bool m_folderAscii = true;  // the common folder reads the same in either encoding
    bool m_firstValid = true;   // the first path is valid UTF-8
    const LatinCollation* m_latin = nullptr;
};

}  // namespace dsl
