#pragma once

// Tables derived from the index for the scans of the searches: compact copies that a scan reads
// front to back, and the collation proxies of the candidate lines' texts. They describe the
// index as it was when they were built and must be rebuilt after it changes.

#include "platform/latin_collation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class PathList;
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
    std::vector<LatinCollation::Proxy> proxy;  // of `text`

    void build(const LibraryIndex& index, const LatinCollation& latin, WorkPool* pool);
};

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
    std::vector<std::uint64_t> pathMask;  // byteMask of the lowered path
    std::vector<std::uint64_t> nameMask;  // byteMask of the lowered file name

    void build(const PathList& list, const LatinCollation& latin, WorkPool* pool);
};

}  // namespace dsl
