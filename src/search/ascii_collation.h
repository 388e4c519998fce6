#pragma once

// The collation's order of printable ASCII, learned from the collator once per locale, so that
// the searches decide most comparisons of their candidate lines without calling ICU.

#include <array>
#include <cstdint>
#include <string_view>

namespace dsl {

class Collator;

class AsciiCollation
{
public:
    // Learns and checks the order of the bytes 0x20..0x7E under `collator`.
    explicit AsciiCollation(const Collator& collator);

    // The table for `collator`'s locale, made on first use and kept for the whole run (two
    // collators of one locale order alike). Thread-safe.
    static const AsciiCollation& forCollator(const Collator& collator);

    // False when the locale's rules defeat the shortcut (a contraction of two ASCII letters, as
    // Czech "ch"); every answer then comes from the collator.
    bool usable() const { return m_usable; }

    // A 63-bit summary of the first nine bytes of `text`, for compareProxies().
    std::uint64_t proxy(std::string_view text) const;

    // A proxy that decides nothing, for texts whose summary would mislead.
    static constexpr std::uint64_t kUnknownProxy = 0x7FFF'FFFF'FFFF'FFFFull;

    // -1 or +1 when the proxies alone order their texts as the collator does, 0 when they cannot
    // tell (equal texts included).
    static int compareProxies(std::uint64_t a, std::uint64_t b);

    // Exactly the sign of collator.compare(a, b), asking the collator only when a byte outside
    // printable ASCII decides. `collator` must be of the locale this table was made for.
    int compare(std::string_view a, std::string_view b, const Collator& collator) const;

private:
    bool verify(const Collator& collator) const;

    // Weight class of each byte, 1 and up in collation order (an ASCII capital shares its
    // small letter's class); 0 for the bytes outside printable ASCII.
    std::array<std::uint8_t, 256> m_weight{};
    bool m_usable = false;
};

}  // namespace dsl
