#pragma once

// The byte tests of the scans, made cheap: a 64-bit summary of which bytes a text holds, and a
// substring search that checks a query's first and last byte sixteen places at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dsl {

// Bit of a byte in a byte mask: the small letters and digits have one each (so a query of
// letters and digits is filtered exactly by which of them a text holds); all other bytes share
// the remaining 28 bits. The scans lower ASCII before they test, so capitals need no bit.
inline constexpr unsigned byteBit(unsigned char c)
{
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= '0' && c <= '9') {
        return 26u + (c - '0');
    }
    return 36u + c % 28u;
}

namespace detail {

struct ByteBits
{
    std::array<std::uint64_t, 256> bit;
};

inline constexpr ByteBits kByteBits = [] {
    ByteBits t{};
    for (unsigned c = 0; c < 256; ++c) {
        t.bit[c] = std::uint64_t{1} << byteBit(static_cast<unsigned char>(c));
    }
    return t;
}();

}  // namespace detail

// The bits of every byte of `text`. A text can hold q (as a substring or as a subsequence) only
// if (byteMask(q) & ~byteMask(text)) == 0.
inline std::uint64_t byteMask(std::string_view text)
{
    std::uint64_t mask = 0;
    for (const char c : text) {
        mask |= detail::kByteBits.bit[static_cast<unsigned char>(c)];
    }
    return mask;
}

inline bool mayHold(std::uint64_t textMask, std::uint64_t queryMask)
{
    return (queryMask & ~textMask) == 0;
}

// True for the bytes that have a bit of their own: for them the mask says exactly whether a text
// holds them.
inline constexpr bool hasOwnBit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// 0-based offset of the first occurrence of `q` (not empty) in the `n` bytes at `s`, or npos.
// `readable` >= n bytes at `s` may be read (the rest of the pool the text lies in), which lets
// the block loop run past the text's end instead of finishing byte by byte.
inline std::size_t findBytes(const char* s, std::size_t n, std::size_t readable, std::string_view q)
{
    const std::size_t m = q.size();
    if (m > n) {
        return std::string_view::npos;
    }
    if (m == 1) {
        const void* hit = std::memchr(s, q[0], n);
        return hit == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    }
    const std::size_t lastStart = n - m;  // the last offset where q fits
    std::size_t j = 0;
#ifdef __SSE2__
    // Offsets j whose byte is q[0] and whose byte j + m - 1 is q[m - 1] (Muła's filter), then the
    // bytes between are compared.
    const __m128i first = _mm_set1_epi8(q[0]);
    const __m128i last = _mm_set1_epi8(q[m - 1]);
    for (; j <= lastStart && j + m - 1 + 16 <= readable; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + m - 1));
        auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (bits != 0) {
            const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(bits));
            if (at > lastStart) {
                return std::string_view::npos;
            }
            if (std::memcmp(s + at + 1, q.data() + 1, m - 2) == 0) {
                return at;
            }
            bits &= bits - 1;
        }
    }
#endif
    for (; j <= lastStart; ++j) {
        if (s[j] == q[0] && s[j + m - 1] == q[m - 1] && std::memcmp(s + j + 1, q.data() + 1, m - 2) == 0) {
            return j;
        }
    }
    return std::string_view::npos;
}

inline std::size_t findBytes(std::string_view text, std::string_view q)
{
    return findBytes(text.data(), text.size(), text.size(), q);
}

// True when the bytes of q[from..] occur in order in `text` from offset `at` on.
inline bool holdsInOrder(std::string_view text, std::size_t at, std::string_view q, std::size_t from)
{
    for (; at < text.size() && from < q.size(); ++at) {
        from += text[at] == q[from] ? 1u : 0u;
    }
    return from == q.size();
}

// Calls pass(i) for each item i = base + a set bit of `bits`, ascending; fetch(i) for those that
// pass, then body(i) for them. So the memory reads of the block's items overlap instead of waiting
// one by one.
template <class Pass, class Fetch, class Body>
void forEachPassingBit(std::size_t base, std::uint64_t bits, Pass&& pass, Fetch&& fetch, Body&& body)
{
    std::array<std::uint32_t, 64> passed;
    std::size_t n = 0;
    while (bits != 0) {
        const std::size_t i = base + static_cast<std::size_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        if (pass(i)) {
            fetch(i);
            passed[n++] = static_cast<std::uint32_t>(i);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        body(passed[k]);
    }
}

}  // namespace dsl
