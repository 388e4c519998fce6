#include "index/path_list.h"

#include "platform/text.h"

#include <cstring>

namespace dsl {

namespace {

// Lowers ASCII A-Z in place, branch-free so that the compiler can work on many bytes at once.
void lowerAsciiInPlace(char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const auto isUpper = static_cast<unsigned char>(static_cast<unsigned char>(c - 'A') < 26u);
        p[i] = static_cast<char>(c | static_cast<unsigned char>(isUpper << 5));
    }
}

// Offset of the file-name part within a line: just past its last separator, 0 without one.
std::uint32_t nameStart(std::string_view line)
{
#ifdef _WIN32
    return static_cast<std::uint32_t>(line.size() - fileNamePart(line).size());
#else
    // One separator byte only: memrchr finds it many bytes at a time.
    const void* sep = ::memrchr(line.data(), kPathSeparator, line.size());
    return sep == nullptr ? 0 : static_cast<std::uint32_t>(static_cast<const char*>(sep) - line.data() + 1);
#endif
}

}  // namespace

void PathList::push_back(std::string_view path)
{
    m_bytes.append(path);
    const std::size_t start = m_lower.size();
    m_lower.append(path);
    lowerAsciiInPlace(m_lower.data() + start, path.size());
    m_ends.push_back(m_bytes.size());
    m_nameStarts.push_back(nameStart(path));
}

void PathList::assign(std::string bytes, std::vector<std::size_t> ends)
{
    bytes.resize(ends.empty() ? 0 : ends.back());
    m_bytes = std::move(bytes);
    m_ends = std::move(ends);
    m_lower = m_bytes;
    lowerAsciiInPlace(m_lower.data(), m_lower.size());
    m_nameStarts.clear();
    m_nameStarts.reserve(m_ends.size());
    std::size_t begin = 0;
    for (const std::size_t end : m_ends) {
        m_nameStarts.push_back(nameStart(std::string_view(m_bytes).substr(begin, end - begin)));
        begin = end;
    }
}

void PathList::clear()
{
    m_bytes.clear();
    m_lower.clear();
    m_ends.clear();
    m_nameStarts.clear();
}

void PathList::reserve(std::size_t lines, std::size_t bytes)
{
    m_bytes.reserve(bytes);
    m_lower.reserve(bytes);
    m_ends.reserve(lines);
    m_nameStarts.reserve(lines);
}

void PathList::swap(PathList& other) noexcept
{
    m_bytes.swap(other.m_bytes);
    m_lower.swap(other.m_lower);
    m_ends.swap(other.m_ends);
    m_nameStarts.swap(other.m_nameStarts);
}

std::vector<std::string> PathList::toVector() const
{
    std::vector<std::string> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        out.emplace_back(operator[](i));
    }
    return out;
}

}  // namespace dsl
