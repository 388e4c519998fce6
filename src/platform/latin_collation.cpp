#include "platform/latin_collation.h"

#include "platform/collate.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Why this is exact. The collator compares at secondary strength with punctuation
// non-ignorable: it compares the primary weights of the two whole texts first, and looks at
// accents (secondary weights) only when all primaries are equal; case is not looked at.
//
// Every printable ASCII byte (0x20..0x7E) is one collation element with a primary weight of its
// own, shared only with its other case; many Latin letters are one element with the primary of
// an ASCII letter and an accent ('Ä' is 'A' with a diaeresis, 'é' is 'e' with an acute). So
// walking two texts character by character, as long as every character met is one of these,
// the first pair of different primary classes orders the texts. If one text ends first while
// the other goes on with such a character, the shorter one is smaller. If both end together with
// equal classes throughout, the texts are equal when no accent differed, and otherwise only the
// collator can tell. Any other character at the place where it matters (a combining mark, 'ß'
// that weighs as "ss", a control byte the collation ignores) sends the whole texts to ICU.
//
// Reading. The collator reads a text as UTF-8 when it is valid and as Windows-1252 otherwise, so
// each text is decoded its own way: "\xC3\x84" is 'Ä' in a valid text and "Ã„" in an invalid
// one. Bytes that two texts share at their start are skipped without decoding when both are
// read the same way.
//
// Learning. The constructor learns the order of the single ASCII bytes from the collator, then
// checks every pair of them against its neighbours ("ch" after "cg" and before "ci" and "d"); a
// Czech, Danish or Hungarian collation fails that check and turns the shortcut off. A letter of
// U+00C0..U+017F is given an ASCII letter's class only when the collator places it, followed by
// each kind of byte, exactly between that letter's neighbours.
//
// Proxies. A proxy packs the classes of a text's first 18 characters into 7-bit groups, nine to
// a 64-bit word, first character highest: 0 marks the text's end, 127 a character outside the
// table (and every group after it). Where two proxies first differ, the rule above decides
// unless a 127 is involved, so one or two integer comparisons settle most pairs of candidate
// lines (first words shown):
//
//   "LM317 : R" -> classes of L, M, 3, 1, 7, blank, ':', blank, R
//   "lm317"     -> the same five classes, then 0, 0, 0, 0: it sorts first
//   "Älterer B" -> classes of A, l, t, e, r, e, r, blank, B: before "Analog De"
//   "Straße"    -> classes of S, t, r, a, then 127: undecided against "Strasse"

namespace dsl {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kProxyGroups = 9;  // 9 groups of 7 bits fill 63 bits
constexpr std::uint16_t kFirstLatin = 0xC0;
constexpr std::uint16_t kEndLatin = 0x180;

int sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool isContinuation(std::string_view s, std::size_t i)
{
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0u) == 0x80u;
}

}  // namespace

LatinCollation::LatinCollation(const Collator& collator)
{
    std::vector<char> chars;
    for (unsigned c = kFirstPrintable; c <= kLastPrintable; ++c) {
        chars.push_back(static_cast<char>(c));
    }
    std::stable_sort(chars.begin(), chars.end(), [&](char a, char b) {
        return collator.compare(std::string(1, a), std::string(1, b)) < 0;
    });
    std::uint8_t weight = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || collator.compare(std::string(1, chars[i - 1]), std::string(1, chars[i])) != 0) {
            ++weight;
        }
        m_ascii[static_cast<unsigned char>(chars[i])] = weight;
    }
    m_usable = verifyAscii(collator);
    m_caseBlind = m_usable;
    for (unsigned c = 'A'; c <= 'Z' && m_caseBlind; ++c) {
        m_caseBlind = m_ascii[c] == m_ascii[c | 0x20u];
    }
    if (m_usable) {
        learnLetters(collator);
    }
}

std::vector<char> LatinCollation::representatives() const
{
    // One representative byte per weight class, index = class (0 stays empty).
    std::vector<char> rep(1, '\0');
    for (unsigned c = kFirstPrintable; c <= kLastPrintable; ++c) {
        const std::uint8_t w = m_ascii[c];
        if (w >= rep.size()) {
            rep.resize(w + 1u, '\0');
        }
        if (rep[w] == '\0') {
            rep[w] = static_cast<char>(c);
        }
    }
    return rep;
}

bool LatinCollation::verifyAscii(const Collator& collator) const
{
    const std::vector<char> rep = representatives();
    const std::size_t top = rep.size() - 1;
    for (unsigned x = kFirstPrintable; x <= kLastPrintable; ++x) {
        const char cx = static_cast<char>(x);
        if (collator.compare(std::string(1, cx), std::string()) <= 0) {
            return false;  // an ignorable byte: it would not decide where it differs
        }
        const std::size_t wx = m_ascii[x];
        for (unsigned y = kFirstPrintable; y <= kLastPrintable; ++y) {
            const char cy = static_cast<char>(y);
            const std::size_t wy = m_ascii[y];
            const std::string xy{cx, cy};
            if (collator.compare(xy, std::string(1, cx)) <= 0
                || collator.compare(xy, std::string{rep[wx], rep[wy]}) != 0) {
                return false;
            }
            if (wy < top && collator.compare(xy, std::string{cx, rep[wy + 1]}) >= 0) {
                return false;
            }
            if (wy > 1 && collator.compare(xy, std::string{cx, rep[wy - 1]}) <= 0) {
                return false;
            }
            if (wx < top && collator.compare(xy, std::string(1, rep[wx + 1])) >= 0) {
                return false;
            }
            if (wx > 1 && collator.compare(xy, std::string{rep[wx - 1], rep[top]}) <= 0) {
                return false;
            }
        }
    }
    return true;
}

void LatinCollation::learnLetters(const Collator& collator)
{
    const std::vector<char> rep = representatives();
    const std::size_t top = rep.size() - 1;
    for (std::uint16_t cp = kFirstLatin; cp < kEndLatin; ++cp) {
        std::string c;
        appendUtf8(c, cp);
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const std::string l(1, letter);
            // First primary that of `letter`, and no second one behind it (no expansion).
            if (collator.compare(c + "a", l + "z") >= 0 || collator.compare(c + "z", l + "a") <= 0
                || collator.compare(c + "a", l + "aa") >= 0 || collator.compare(c + " ", l + "  ") >= 0) {
                continue;
            }
            // Followed or preceded by any kind of byte, it stays between the letter's neighbours
            // there: no contraction joins it to a byte beside it (Croatian "dž" would).
            const std::string prev(1, rep[m_ascii[static_cast<unsigned char>(letter)] - 1u]);
            bool fits = true;
            for (std::size_t w = 1; w <= top && fits; ++w) {
                const std::string after = c + rep[w];
                fits = (w == top || collator.compare(after, l + rep[w + 1]) < 0)
                       && (w == 1 || collator.compare(after, l + rep[w - 1]) > 0);
                const std::string before = rep[w] + c;
                fits = fits && collator.compare(before, rep[w] + l + rep[top]) < 0
                       && collator.compare(before, rep[w] + prev + rep[top]) > 0;
            }
            if (fits) {
                m_latin[cp - kFirstLatin] = m_ascii[static_cast<unsigned char>(letter)];
            }
            break;
        }
    }
}

LatinCollation::Character LatinCollation::characterAt(std::string_view s, std::size_t i, bool utf8Text) const
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        return {m_ascii[b], 1, b};
    }
    std::uint16_t cp = 0;
    std::uint8_t length = 1;
    if (!utf8Text) {
        cp = static_cast<std::uint16_t>(windows1252CodePoint(b));  // at most U+2122
    } else if (b >= 0xC3 && b <= 0xC5) {
        // U+00C0..U+017F; a valid text has the continuation byte.
        cp = static_cast<std::uint16_t>(((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu));
        length = 2;
    } else {
        return {0, 1, 0};
    }
    const std::uint8_t primary = cp >= kFirstLatin && cp < kEndLatin ? m_latin[cp - kFirstLatin] : 0;
    return {primary, length, cp};
}

const LatinCollation& LatinCollation::forCollator(const Collator& collator)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<LatinCollation>> byLocale;
    const std::lock_guard lock(mutex);
    auto& slot = byLocale[collator.icuLocale()];
    if (!slot) {
        slot = std::make_unique<LatinCollation>(collator);
    }
    return *slot;
}

LatinCollation::Proxy LatinCollation::proxy(std::string_view text, bool valid) const
{
    if (!m_usable) {
        return kUnknownProxy;
    }
    std::array<std::uint64_t, 2> words = {0, 0};
    std::size_t i = 0;
    for (int g = 0; g < 2 * kProxyGroups && i < text.size(); ++g) {
        const Character c = characterAt(text, i, valid);
        const int shift = 56 - 7 * (g % kProxyGroups);
        std::uint64_t& word = words[static_cast<std::size_t>(g / kProxyGroups)];
        if (c.primary == 0) {
            // This group and all after it: a character that only the collator can place.
            word |= (std::uint64_t{1} << (shift + 7)) - 1;
            if (g < kProxyGroups) {
                words[1] = kUnknownProxy.tail;
            }
            break;
        }
        word |= std::uint64_t{c.primary} << shift;
        i += c.length;
    }
    return {words[0], words[1]};
}

int LatinCollation::compare(std::string_view a, std::string_view b, const Collator& collator) const
{
    return compare(a, isValidUtf8(a), b, isValidUtf8(b), collator);
}

int LatinCollation::compare(
    std::string_view a, bool aValid, std::string_view b, bool bValid, const Collator& collator) const
{
    if (!m_usable) {
        return sign(collator.compare(a, b));
    }
    // Skip the bytes both texts start with when they read them alike, back to the start of the
    // character in which they part.
    std::size_t start = 0;
    if (aValid == bValid) {
        const std::size_t n = std::min(a.size(), b.size());
        while (start + 8 <= n && std::memcmp(a.data() + start, b.data() + start, 8) == 0) {
            start += 8;
        }
        while (start < n && a[start] == b[start]) {
            ++start;
        }
        if (aValid) {
            while (start > 0 && (isContinuation(a, start) || isContinuation(b, start))) {
                --start;
            }
        }
    }
    std::size_t ia = start;
    std::size_t ib = start;
    bool accentsDiffer = false;
    for (;;) {
        const bool endA = ia >= a.size();
        const bool endB = ib >= b.size();
        if (endA || endB) {
            if (endA && endB) {
                return accentsDiffer ? sign(collator.compare(a, b)) : 0;
            }
            const Character next = endA ? characterAt(b, ib, bValid) : characterAt(a, ia, aValid);
            if (next.primary == 0) {
                return sign(collator.compare(a, b));
            }
            return endA ? -1 : 1;
        }
        const Character ca = characterAt(a, ia, aValid);
        const Character cb = characterAt(b, ib, bValid);
        if (ca.primary == 0 || cb.primary == 0) {
            return sign(collator.compare(a, b));
        }
        if (ca.primary != cb.primary) {
            return ca.primary < cb.primary ? -1 : 1;
        }
        // Same class: an ASCII letter in either case adds nothing; two other characters may
        // carry different accents, which count only if no primary differs later.
        if (ca.code != cb.code && (ca.code >= 0x80 || cb.code >= 0x80)) {
            accentsDiffer = true;
        }
        ia += ca.length;
        ib += cb.length;
    }
}

}  // namespace dsl
