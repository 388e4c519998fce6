#include "search/ascii_collation.h"

#include "platform/collate.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Why this is exact. At secondary strength with punctuation non-ignorable, every printable ASCII
// byte (0x20..0x7E) is one collation element with a primary weight of its own, shared only with
// its other case. Two texts that agree byte for byte (or differ only in ASCII case) up to some
// offset and then hold two printable ASCII bytes of different weight are therefore ordered by
// those two bytes: the primary weights agree before them and differ there. Equal weights up to
// the end of both texts mean the texts compare equal; a text that ends where the other goes on
// with printable ASCII only is the smaller. Anything else (a byte outside printable ASCII at the
// deciding place: an umlaut, a combining mark, a control character that the collation ignores)
// goes to ICU with the whole texts.
//
// Two conditions guard this:
//   - the bytes before the deciding place must read the same in both texts. The collator reads
//     a text as UTF-8 when it is valid and as Windows-1252 otherwise, so equal non-ASCII bytes
//     read alike only when both texts are valid or both are not; that is checked when such a
//     byte was passed.
//   - the locale must not join ASCII letters into one element. The constructor learns the order
//     of the single bytes from the collator and then checks every pair of them against its
//     neighbours ("ch" after "cg" and before "ci" and "d"); a Czech, Danish or Hungarian
//     collation fails that check and turns the shortcut off.
//
// Proxies. A proxy packs the weight classes of a text's first nine bytes into 7-bit groups,
// first byte highest: 0 marks the text's end, 127 a byte outside printable ASCII (and every
// group after it). Where two proxies first differ, the rule above decides unless a 127 is
// involved, so one 64-bit comparison settles most pairs of candidate lines:
//
//   "LM317 : R" -> classes of L, M, 3, 1, 7, blank, ':', blank, R
//   "lm317"     -> the same five classes, then 0, 0, 0, 0: it sorts first
//   "Würth"     -> class of W, then 127 in all other groups: ordered against "Vishay" and
//                  "Xilinx", undecided against "Wago"

namespace dsl {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kProxyGroups = 9;       // 9 groups of 7 bits fill 63 bits
constexpr std::uint64_t kStop = 127;  // group value of a byte outside printable ASCII

int sign(int v)
{
    return (v > 0) - (v < 0);
}

std::string bytes(std::initializer_list<char> cs)
{
    return std::string(cs);
}

}  // namespace

AsciiCollation::AsciiCollation(const Collator& collator)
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
        m_weight[static_cast<unsigned char>(chars[i])] = weight;
    }
    m_usable = verify(collator);
}

bool AsciiCollation::verify(const Collator& collator) const
{
    // One representative byte per weight class, index = class.
    std::vector<char> rep(1, '\0');
    for (unsigned c = kFirstPrintable; c <= kLastPrintable; ++c) {
        const std::uint8_t w = m_weight[c];
        if (w >= rep.size()) {
            rep.resize(w + 1u, '\0');
        }
        if (rep[w] == '\0') {
            rep[w] = static_cast<char>(c);
        }
    }
    const std::size_t top = rep.size() - 1;
    for (unsigned x = kFirstPrintable; x <= kLastPrintable; ++x) {
        const char cx = static_cast<char>(x);
        if (collator.compare(std::string(1, cx), std::string()) <= 0) {
            return false;  // an ignorable byte: it would not decide where it differs
        }
        const std::size_t wx = m_weight[x];
        for (unsigned y = kFirstPrintable; y <= kLastPrintable; ++y) {
            const char cy = static_cast<char>(y);
            const std::size_t wy = m_weight[y];
            const std::string xy = bytes({cx, cy});
            if (collator.compare(xy, std::string(1, cx)) <= 0
                || collator.compare(xy, bytes({rep[wx], rep[wy]})) != 0) {
                return false;
            }
            if (wy < top && collator.compare(xy, bytes({cx, rep[wy + 1]})) >= 0) {
                return false;
            }
            if (wy > 1 && collator.compare(xy, bytes({cx, rep[wy - 1]})) <= 0) {
                return false;
            }
            if (wx < top && collator.compare(xy, std::string(1, rep[wx + 1])) >= 0) {
                return false;
            }
            if (wx > 1 && collator.compare(xy, bytes({rep[wx - 1], rep[top]})) <= 0) {
                return false;
            }
        }
    }
    return true;
}

const AsciiCollation& AsciiCollation::forCollator(const Collator& collator)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<AsciiCollation>> byLocale;
    const std::lock_guard lock(mutex);
    auto& slot = byLocale[collator.icuLocale()];
    if (!slot) {
        slot = std::make_unique<AsciiCollation>(collator);
    }
    return *slot;
}

std::uint64_t AsciiCollation::proxy(std::string_view text) const
{
    if (!m_usable) {
        return kUnknownProxy;
    }
    std::uint64_t p = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), kProxyGroups);
    for (std::size_t g = 0; g < n; ++g) {
        const std::uint64_t w = m_weight[static_cast<unsigned char>(text[g])];
        const int shift = 56 - 7 * static_cast<int>(g);
        if (w == 0) {
            // This group and all after it: a byte that only the collator can place.
            return p | ((std::uint64_t{1} << (shift + 7)) - 1);
        }
        p |= w << shift;
    }
    return p;
}

int AsciiCollation::compareProxies(std::uint64_t a, std::uint64_t b)
{
    if (a == b) {
        return 0;
    }
    const int topBit = 63 - std::countl_zero(a ^ b);  // 0..62
    const int shift = 56 - 7 * ((62 - topBit) / 7);   // the first group that differs
    if (((a >> shift) & kStop) == kStop || ((b >> shift) & kStop) == kStop) {
        return 0;
    }
    return a < b ? -1 : 1;
}

int AsciiCollation::compare(std::string_view a, std::string_view b, const Collator& collator) const
{
    if (m_usable) {
        const std::size_t n = std::min(a.size(), b.size());
        bool passedNonAscii = false;
        std::size_t i = 0;
        for (; i < n; ++i) {
            const auto ca = static_cast<unsigned char>(a[i]);
            const auto cb = static_cast<unsigned char>(b[i]);
            if (ca == cb) {
                passedNonAscii = passedNonAscii || ca >= 0x80;
                continue;
            }
            const std::uint8_t wa = m_weight[ca];
            const std::uint8_t wb = m_weight[cb];
            if (wa == 0 || wb == 0) {
                return sign(collator.compare(a, b));
            }
            if (wa != wb) {
                if (passedNonAscii && isValidUtf8(a) != isValidUtf8(b)) {
                    return sign(collator.compare(a, b));
                }
                return wa < wb ? -1 : 1;
            }
        }
        // Equal up to the shorter text's end. The longer one's remaining bytes decide as long as
        // they are printable ASCII: each adds a primary weight. Equal non-ASCII bytes before
        // them leave both texts equally valid, since appending ASCII changes no validity.
        const std::string_view tail = a.size() > n ? a.substr(n) : b.substr(n);
        const bool tailPrintable = std::all_of(tail.begin(), tail.end(), [this](char c) {
            return m_weight[static_cast<unsigned char>(c)] != 0;
        });
        if (tailPrintable) {
            if (a.size() == b.size()) {
                return 0;
            }
            return a.size() < b.size() ? -1 : 1;
        }
    }
    return sign(collator.compare(a, b));
}

}  // namespace dsl
