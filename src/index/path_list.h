#pragma once

// PathList: the file list (FileList) kept compact. A million paths are about 80 MB of text.
// The searches scan the paths with ASCII A-Z lowered, so that is the form kept: one byte pool
// with end offsets, plus one bit per byte that marks the capitals of the real path. The real
// path is rebuilt from both when it is needed (opening a file, a result line, filelist.txt),
// which keeps the list near 1.2 times the size of filelist.txt instead of twice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class PathList
{
public:
    std::size_t size() const { return m_ends.size(); }

    bool empty() const { return m_ends.empty(); }

    // The path as stored (real case).
    std::string path(std::size_t i) const
    {
        std::string out;
        appendPath(i, out);
        return out;
    }

    // Appends path(i) to `out`, for loops that reuse one buffer.
    void appendPath(std::size_t i, std::string& out) const;

    // The same path with ASCII A-Z lowered; valid until the list changes.
    std::string_view lower(std::size_t i) const
    {
        return std::string_view(m_lower).substr(begin(i), end(i) - begin(i));
    }

    // File-name part (after the last separator) of line i, real case and lowered.
    std::string fileName(std::size_t i) const;

    void appendFileName(std::size_t i, std::string& out) const;

    std::string_view fileNameLower(std::size_t i) const { return lower(i).substr(m_nameStarts[i]); }

    void push_back(std::string_view path);

    // Replaces the whole list by lines that lie back to back in `bytes`, line i ending at offset
    // ends[i] (ascending, the last one at most bytes.size(); bytes past it are dropped). Takes
    // both without copying them, which is how a list of a million lines is loaded quickly.
    void assign(std::string bytes, std::vector<std::size_t> ends);

    void clear();
    void swap(PathList& other) noexcept;

    // Bytes of text held (paths only, without separators between them).
    std::size_t textBytes() const { return m_lower.size(); }

    // Bytes of memory the list holds (capacities of its buffers).
    std::size_t memoryBytes() const;

    // The whole lowered pool and the line boundaries, for scans that search the pool in one pass
    // (line i spans [begin(i), end(i)) of lowerPool()).
    std::string_view lowerPool() const { return m_lower; }

    std::size_t begin(std::size_t i) const { return i == 0 ? 0 : m_ends[i - 1]; }

    std::size_t end(std::size_t i) const { return m_ends[i]; }

private:
    // Appends the real bytes [from, to) of the pool.
    void appendReal(std::size_t from, std::size_t to, std::string& out) const;

    std::string m_lower;                      // every line, ASCII A-Z lowered
    std::vector<std::uint64_t> m_capitals;    // bit k of word w: pool byte 64w+k is A-Z really
    std::vector<std::size_t> m_ends;          // end offset of each line in the pool
    std::vector<std::uint32_t> m_nameStarts;  // offset of the file-name part within its line
};

// How a new path list differs from an old one: the rows of the old list that are gone and the
// rows of the new one that are new, each ascending. Every other row of the new list is, in
// order, the next old row not removed, with the same bytes.
struct PathChanges
{
    std::vector<std::size_t> removed;  // rows of the old list
    std::vector<std::size_t> added;    // rows of the new list
};

}  // namespace dsl
