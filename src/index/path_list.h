#pragma once

// PathList: the file list (FileList) kept compact. A million paths are about 80 MB of text;
// storing them as one byte pool with end offsets, and an ASCII-lowered twin of the pool that
// the searches scan, keeps the index near twice the size of filelist.txt instead of adding
// a heap block and a string header per path.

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

    // The path as stored (real case); valid until the list changes.
    std::string_view operator[](std::size_t i) const { return view(m_bytes, i); }

    // The same path with ASCII A-Z lowered, at the same offsets.
    std::string_view lower(std::size_t i) const { return view(m_lower, i); }

    // File-name part (after the last separator) of line i, real case and lowered.
    std::string_view fileName(std::size_t i) const { return operator[](i).substr(m_nameStarts[i]); }

    std::string_view fileNameLower(std::size_t i) const { return lower(i).substr(m_nameStarts[i]); }

    void push_back(std::string_view path);

    // Replaces the whole list by lines that lie back to back in `bytes`, line i ending at offset
    // ends[i] (ascending, the last one at most bytes.size(); bytes past it are dropped). Takes
    // both without copying them, which is how a list of a million lines is loaded quickly.
    void assign(std::string bytes, std::vector<std::size_t> ends);

    void clear();
    void reserve(std::size_t lines, std::size_t bytes);
    void swap(PathList& other) noexcept;

    // Bytes of text held (paths only, without separators between them).
    std::size_t textBytes() const { return m_bytes.size(); }

    // The whole lowered pool and the line boundaries, for scans that search the pool in one pass
    // (line i spans [begin(i), end(i)) of lowerPool()).
    std::string_view lowerPool() const { return m_lower; }

    std::size_t begin(std::size_t i) const { return i == 0 ? 0 : m_ends[i - 1]; }

    std::size_t end(std::size_t i) const { return m_ends[i]; }

    std::vector<std::string> toVector() const;

private:
    std::string_view view(const std::string& pool, std::size_t i) const
    {
        const std::size_t b = begin(i);
        return std::string_view(pool).substr(b, m_ends[i] - b);
    }

    std::string m_bytes;
    std::string m_lower;
    std::vector<std::size_t> m_ends;          // end offset of each line in both pools
    std::vector<std::uint32_t> m_nameStarts;  // offset of the file-name part within its line
};

}  // namespace dsl
