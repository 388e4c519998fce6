#pragma once

// The collation's primary order of printable ASCII and the Latin letters, learned from the
// collator once per locale, so that the searches decide most comparisons of their candidate
// lines without calling ICU.
//
// It mirrors Collator (collate.h) and must agree with Collator::compare exactly: compare() here
// gives compare()'s sign, and two proxies that differ order their texts as compare() does. A
// change to how the collator reads or weighs texts (strength, punctuation, the Windows-1252 rule,
// the tiebreak of equal texts) must be made here too. tests/platform/latin_collation_test.cpp
// proves the agreement on every text of up to two characters of an alphabet of the troublesome
// ones, and on random longer texts; the search's differential test checks whole searches
// against a reference that sorts with the collator alone.
//
// It stays because it pays: ICU's own partial sort keys (ucol_nextSortKeyPart) in its place
// made the first keystroke at a million paths about twice as slow, past its 15 ms target, and
// the search tables twice as slow to build (bench/README.md, "What the speed machinery buys").

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dsl {

class Collator;

class LatinCollation
{
public:
    // Learns and checks the order under `collator` of the bytes 0x20..0x7E and of the letters
    // U+00C0..U+017F. Where the locale's rules defeat the shortcut (a contraction of two ASCII
    // letters, as Czech "ch"), the table turns itself off: every proxy is kUnknownProxy and every
    // comparison comes from the collator.
    explicit LatinCollation(const Collator& collator);

    // The table for `collator`'s locale, made on first use and kept for the whole run (two
    // collators of one locale order alike). Thread-safe.
    static const LatinCollation& forCollator(const Collator& collator);

    // The shortcut is on, and every ASCII capital weighs as its small letter, so that texts with
    // ASCII letters lowered compare as the texts themselves. Not so in Turkish, where I is the
    // capital of dotless i.
    bool caseBlind() const { return m_caseBlind; }

    // A summary of the first 18 characters of `text`, for compareProxies(). `valid` says how
    // the collator reads the text: isValidUtf8 of the whole text it belongs to.
    struct Proxy
    {
        std::uint64_t head = 0;  // characters 1 to 9, in 7-bit groups
        std::uint64_t tail = 0;  // characters 10 to 18

        bool operator==(const Proxy&) const = default;
    };

    Proxy proxy(std::string_view text, bool valid) const;

    // A proxy that decides nothing, for texts whose summary would mislead.
    static constexpr Proxy kUnknownProxy{0x7FFF'FFFF'FFFF'FFFFull, 0x7FFF'FFFF'FFFF'FFFFull};

    // -1 or +1 when the proxies alone order their texts as the collator does, 0 when they cannot
    // tell (equal texts included).
    static int compareProxies(const Proxy& a, const Proxy& b)
    {
        return a.head != b.head ? compareWords(a.head, b.head) : compareWords(a.tail, b.tail);
    }

    // Exactly the sign of collator.compare(a, b), asking the collator only when a character
    // outside the table or a difference in accents decides. `aValid` and `bValid` are
    // isValidUtf8 of the texts. `collator` must be of the locale this table was made for.
    int
    compare(std::string_view a, bool aValid, std::string_view b, bool bValid, const Collator& collator) const;

    // The same, finding out the texts' validity itself.
    int compare(std::string_view a, std::string_view b, const Collator& collator) const;

private:
    static constexpr std::uint64_t kStop = 127;  // proxy group of a character outside the table

    static int compareWords(std::uint64_t a, std::uint64_t b)
    {
        if (a == b) {
            return 0;
        }
        const int topBit = 63 - __builtin_clzll(a ^ b);  // 0..62
        const int shift = 56 - 7 * ((62 - topBit) / 7);  // the first group that differs
        if (((a >> shift) & kStop) == kStop || ((b >> shift) & kStop) == kStop) {
            return 0;
        }
        return a < b ? -1 : 1;
    }

    struct Character
    {
        std::uint8_t primary;  // weight class, 0 when unknown
        std::uint8_t length;   // bytes
        std::uint16_t code;    // code point
    };

    Character characterAt(std::string_view s, std::size_t i, bool utf8) const;

    // The first printable byte of each ASCII weight class, indexed by the class.
    std::vector<char> representatives() const;
    bool verifyAscii(const Collator& collator) const;
    void learnLetters(const Collator& collator);

    // Weight class of each printable ASCII byte, 1 and up in collation order (an ASCII capital
    // shares its small letter's class); 0 for other bytes.
    std::array<std::uint8_t, 128> m_ascii{};
    // Weight class of the letters U+00C0..U+017F that the collation weighs as one ASCII letter
    // with an accent ('Ä' as 'A', 'é' as 'e'); 0 for the others ('ß', 'Ø', '×').
    std::array<std::uint8_t, 0x180 - 0xC0> m_latin{};
    bool m_usable = false;  // the shortcut is on (verifyAscii held)
    bool m_caseBlind = false;
};

}  // namespace dsl
