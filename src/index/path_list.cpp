#include "index/path_list.h"

#include "platform/text.h"

namespace dsl {

void PathList::push_back(std::string_view path)
{
    m_bytes.append(path);
    const std::size_t start = m_lower.size();
    m_lower.append(path);
    for (std::size_t i = start; i < m_lower.size(); ++i) {
        m_lower[i] = toLowerAscii(m_lower[i]);
    }
    m_ends.push_back(m_bytes.size());
    m_nameStarts.push_back(static_cast<std::uint32_t>(path.size() - fileNamePart(path).size()));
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
