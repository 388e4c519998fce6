#include "index/path_list.h"

#include "platform/text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsl {

namespace {

constexpr std::size_t kWordBits = 64;

std::size_t wordsFor(std::size_t bytes)
{
    return (bytes + kWordBits - 1) / kWordBits;
}

// Lowers ASCII A-Z of up to 64 bytes in place; returns the mask of the bytes it lowered.
std::uint64_t lowerBlock(char* p, std::size_t n)
{
    std::uint64_t mask = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8('A');
    const __m128i z = _mm_set1_epi8('Z');
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; k + 16 <= n; k += 16) {
        auto* at = reinterpret_cast<__m128i*>(p + k);
        const __m128i v = _mm_loadu_si128(at);
        // a <= v <= z, unsigned: max(v, a) == v and min(v, z) == v.
        const __m128i upper =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, a), v), _mm_cmpeq_epi8(_mm_min_epu8(v, z), v));
        _mm_storeu_si128(at, _mm_or_si128(v, _mm_and_si128(upper, bit)));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(upper))) << k;
    }
#endif
    for (; k < n; ++k) {
        const auto c = static_cast<unsigned char>(p[k]);
        if (static_cast<unsigned char>(c - 'A') < 26u) {
            p[k] = static_cast<char>(c | 0x20u);
            mask |= std::uint64_t{1} << k;
        }
    }
    return mask;
}

// Offset of the file-name part within a line: just past its last separator, 0 without one.
std::uint32_t nameStart(std::string_view line)
{
    // One separator byte only: memrchr finds it many bytes at a time.
    const void* sep = ::memrchr(line.data(), kPathSeparator, line.size());
    return sep == nullptr ? 0 : static_cast<std::uint32_t>(static_cast<const char*>(sep) - line.data() + 1);
}

}  // namespace

void PathList::appendReal(std::size_t from, std::size_t to, std::string& out) const
{
    const std::size_t base = out.size();
    out.append(m_lower, from, to - from);
    char* p = out.data() + base;
    for (std::size_t w = from / kWordBits; w < wordsFor(to); ++w) {
        std::uint64_t bits = m_capitals[w];
        const std::size_t wordStart = w * kWordBits;
        if (wordStart < from) {
            bits &= ~std::uint64_t{0} << (from - wordStart);
        }
        if (to - wordStart < kWordBits) {
            bits &= (std::uint64_t{1} << (to - wordStart)) - 1;
        }
        while (bits != 0) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(bits));
            p[wordStart + k - from] = static_cast<char>(p[wordStart + k - from] ^ 0x20);
            bits &= bits - 1;
        }
    }
}

void PathList::appendPath(std::size_t i, std::string& out) const
{
    appendReal(begin(i), end(i), out);
}

std::string PathList::fileName(std::size_t i) const
{
    std::string out;
    appendFileName(i, out);
    return out;
}

void PathList::appendFileName(std::size_t i, std::string& out) const
{
    appendReal(begin(i) + m_nameStarts[i], end(i), out);
}

void PathList::push_back(std::string_view path)
{
    const std::size_t start = m_lower.size();
    m_nameStarts.push_back(nameStart(path));  // before the append, which may move `path`'s bytes
    m_lower.append(path);
    m_capitals.resize(wordsFor(m_lower.size()), 0);
    // The walk appends a million paths this way: 64 bytes at a time, each block's mask split
    // over the one or two words it falls in.
    for (std::size_t k = 0; k < path.size(); k += kWordBits) {
        const std::size_t at = start + k;
        const std::uint64_t mask = lowerBlock(m_lower.data() + at, std::min(kWordBits, path.size() - k));
        const std::size_t shift = at % kWordBits;
        m_capitals[at / kWordBits] |= mask << shift;
        if (shift != 0 && (mask >> (kWordBits - shift)) != 0) {
            m_capitals[at / kWordBits + 1] |= mask >> (kWordBits - shift);
        }
    }
    m_ends.push_back(m_lower.size());
}

void PathList::assign(std::string bytes, std::vector<std::size_t> ends)
{
    bytes.resize(ends.empty() ? 0 : ends.back());
    m_lower = std::move(bytes);
    m_ends = std::move(ends);
    m_capitals.assign(wordsFor(m_lower.size()), 0);
    for (std::size_t w = 0; w < m_capitals.size(); ++w) {
        const std::size_t at = w * kWordBits;
        m_capitals[w] = lowerBlock(m_lower.data() + at, std::min(kWordBits, m_lower.size() - at));
    }
    m_nameStarts.clear();
    m_nameStarts.reserve(m_ends.size());
    std::size_t begin = 0;
    for (const std::size_t end : m_ends) {
        // Separators are no letters, so the lowered line has them where the real one does.
        m_nameStarts.push_back(nameStart(std::string_view(m_lower).substr(begin, end - begin)));
        begin = end;
    }
}

void PathList::clear()
{
    m_lower.clear();
    m_capitals.clear();
    m_ends.clear();
    m_nameStarts.clear();
}

void PathList::swap(PathList& other) noexcept
{
    m_lower.swap(other.m_lower);
    m_capitals.swap(other.m_capitals);
    m_ends.swap(other.m_ends);
    m_nameStarts.swap(other.m_nameStarts);
}

std::size_t PathList::memoryBytes() const
{
    return m_lower.capacity() + m_capitals.capacity() * sizeof(std::uint64_t)
           + m_ends.capacity() * sizeof(std::size_t) + m_nameStarts.capacity() * sizeof(std::uint32_t);
}

}  // namespace dsl
