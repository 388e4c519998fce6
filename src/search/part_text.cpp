/*
 * Brings typed and stored texts into one comparable UTF-8 form and answers two questions about a
 * designation in that form: what its core number is, and whether a text fits it when it holds
 * placeholders. Each character is decoded, then dropped or folded and appended, with one mark byte
 * per output byte on request. coreNumber and the placeholder match index text and marks by the
 * same offset, so both must come from the same normalisation and be cut at the same places.
 * Nothing is kept between calls.
 */
#include "search/part_text.h"

#include "platform/text.h"

#include <algorithm>

namespace dsl {

namespace {

// Placeholders a designation may hold before the match gives up on it; the match tries every
// split of digit runs, so this bounds its work on odd designations such as "xxxxxxxxxxxx".
constexpr int kMaxPlaceholders = 8;

bool isAsciiDigit(std::uint32_t cp)
{
    return cp >= '0' && cp <= '9';
}

// "." is not listed because its fate depends on both neighbours; normalizePartText decides it.
bool isDropped(std::uint32_t cp)
{
    return cp <= 0x20 || cp == 0xA0 || cp == '-' || cp == '_' || cp == '/' || cp == ',';
}

// Letters or digits for word starts: ASCII letters and digits and every character past ASCII.
bool isWordCharacter(std::uint32_t cp)
{
    return (cp >= 'a' && cp <= 'z') || isAsciiDigit(cp) || cp >= 0x80;
}

// The small form of ASCII letters and of the Latin letters with accents; others unchanged.
std::uint32_t foldCase(std::uint32_t cp)
{
    if (cp >= 'A' && cp <= 'Z') {
        return cp + 0x20;
    }
    // 0xD7 is the multiplication sign amid the capitals; "ß" (0xDF) lies just past the range.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 0x20;
    }
    // The gaps are characters that break the even/odd pairing: with 0x138 included, setting the
    // low bit would turn it into the capital 0x139.
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
        return cp | 1u;  // capital even, small odd
    }
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
        return (cp & 1u) != 0 ? cp + 1 : cp;  // capital odd, small even
    }
    if (cp == 0x178) {
        return 0xFF;  // Ÿ, the one capital whose small letter lies in Latin-1
    }
    return cp;
}

// The code point at `i` of a valid UTF-8 text and its length in bytes.
std::uint32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t& length)
{
    // The lead byte alone gives the length, so `i` must be at a character's first byte.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    auto cont = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    };
    if (b0 < 0xE0) {
        length = 2;
        return ((b0 & 0x1Fu) << 6) | cont(1);
    }
    if (b0 < 0xF0) {
        length = 3;
        return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    }
    length = 4;
    return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

void appendCodePoint(std::string& out, std::uint32_t cp)
{
    if (cp < 0x10000) {
        appendUtf8(out, cp);
        return;
    }
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Every byte past ASCII counts, so coreNumber skips a multi-byte letter whole.
bool isLetterByte(char c)
{
    return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}

bool isDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

// Walks `q` and `d` together and recurses only where a digit run can be split in several ways. For
// "lm7805" and "lm78xx" the first "x" takes "05", `q` is used up, and the result is true.
bool placeholderMatch(std::string_view q,
                      std::size_t qi,
                      std::string_view d,
                      std::string_view marks,
                      std::size_t di,
                      bool usedPlaceholder)
{
    while (true) {
        if (di == d.size()) {
            return true;
        }
        if (qi == q.size()) {
            // `q` ended inside the designation: "lm78" meets no placeholder of "lm78xx" and fails
            // here, while "lm780" has used one and passes.
            return usedPlaceholder;
        }
        if ((static_cast<std::uint8_t>(marks[di]) & kPlaceholderMark) != 0) {
            // One character, or a run of digits; the longer runs first.
            std::size_t run = qi;
            while (run < q.size() && isDigitByte(q[run])) {
                ++run;
            }
            for (std::size_t end = run; end > qi + 1; --end) {
                if (placeholderMatch(q, end, d, marks, di + 1, true)) {
                    return true;
                }
            }
            // The last choice, exactly one character, goes on in this loop instead of recursing.
            // Its UTF-8 length is needed so that `qi` does not stop inside a character.
            std::size_t one = 1;
            decodeUtf8(q, qi, one);
            qi += one;
            ++di;
            usedPlaceholder = true;
            continue;
        }
        if (q[qi] != d[di]) {
            return false;
        }
        ++qi;
        ++di;
    }
}

}  // namespace

void normalizePartText(std::string_view bytes, bool utf8, std::string& out, std::string* marks)
{
    std::uint32_t previous = 0;     // the code point before, as stored (0 at the start)
    std::uint32_t lastKept = 0;     // the folded code point last appended (0: none yet)
    bool droppedSinceKept = false;  // a character was dropped after the last one appended
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        const std::uint32_t cp =
            utf8 ? decodeUtf8(bytes, i, length) : windows1252CodePoint(static_cast<unsigned char>(bytes[i]));
        i += length;
        bool drop = isDropped(cp);
        if (cp == '.') {
            std::uint32_t next = 0;
            if (i < bytes.size()) {
                std::size_t nextLength = 1;
                next = utf8 ? decodeUtf8(bytes, i, nextLength)
                            : windows1252CodePoint(static_cast<unsigned char>(bytes[i]));
            }
            // Both neighbours are taken from the source text, so "3-.3" and "3..3" lose their
            // dots. At the end of the text `next` stays 0 and the dot goes too.
            drop = !(isAsciiDigit(previous) && isAsciiDigit(next));
        }
        previous = cp;
        if (drop) {
            droppedSinceKept = true;
            continue;
        }
        const std::uint32_t folded = foldCase(cp);
        const std::size_t before = out.size();
        appendCodePoint(out, folded);
        if (marks != nullptr) {
            std::uint8_t mark = 0;
            const bool word = isWordCharacter(folded);
            if (lastKept == 0 || droppedSinceKept || word != isWordCharacter(lastKept)) {
                mark |= kWordStartMark;
            }
            // In "lm317t" this marks the "3" and the "t"; a change between two digits or two
            // letters marks nothing.
            if (lastKept != 0 && word && isWordCharacter(lastKept)
                && isAsciiDigit(folded) != isAsciiDigit(lastKept)) {
                mark |= kNumberStartMark;
            }
            // Tests the unfolded character: a capital "X" also becomes "x" in the output but is no
            // placeholder.
            if (cp == 'x') {
                mark |= kPlaceholderMark;
            }
            marks->push_back(static_cast<char>(mark));
            // Fills up the character's remaining bytes, which keeps marks and text the same
            // length.
            marks->append(out.size() - before - 1, '\0');
        }
        lastKept = folded;
        droppedSinceKept = false;
    }
}

std::string normalizePartText(std::string_view bytes)
{
    std::string out;
    normalizePartText(bytes, isValidUtf8(bytes), out, nullptr);
    return out;
}

std::string_view coreNumber(std::string_view text, std::string_view marks)
{
    std::size_t start = 0;
    // Without this case "2n2222" would start at its first digit and give "2n2222" instead of
    // "2222".
    if (text.size() >= 3 && text[0] >= '1' && text[0] <= '4' && text[1] == 'n' && isDigitByte(text[2])) {
        start = 2;
    } else {
        while (start < text.size() && isLetterByte(text[start])) {
            ++start;
        }
    }
    if (start >= text.size() || !isDigitByte(text[start])) {
        return {};
    }
    std::size_t end = start + 1;
    std::size_t lastDigit = end;
    // Letters are passed over because digits may follow: in "mc78m05cdt" the "m" stays inside the
    // core, while "cdt" is cut off since lastDigit stops after "05".
    while (end < text.size() && (isDigitByte(text[end]) || (text[end] >= 'a' && text[end] <= 'z'))
           && (static_cast<std::uint8_t>(marks[end]) & kWordStartMark) == 0) {
        ++end;
        if (isDigitByte(text[end - 1])) {
            lastDigit = end;
        }
    }
    return text.substr(start, lastDigit - start);
}

bool coresMatch(std::string_view typed, std::string_view designation)
{
    if (typed.empty() || typed.size() > designation.size() || !designation.ends_with(typed)) {
        return false;
    }
    const std::string_view extra = designation.substr(0, designation.size() - typed.size());
    // For "1741" and "741" the extra is "1", so they match; for "74hc595" and "595" it is "74hc",
    // which is not all digits.
    return extra.empty() || (typed.size() >= 3 && std::all_of(extra.begin(), extra.end(), isDigitByte));
}

bool startsWithPlaceholderDesignation(std::string_view q,
                                      std::string_view designation,
                                      std::string_view marks)
{
    const auto placeholders = std::count_if(marks.begin(), marks.end(), [](char m) {
        return (static_cast<std::uint8_t>(m) & kPlaceholderMark) != 0;
    });
    // An empty designation would otherwise match every text, as the walk succeeds once the
    // designation is used up.
    if (designation.empty() || placeholders > kMaxPlaceholders) {
        return false;
    }
    return placeholderMatch(q, 0, designation, marks, 0, false);
}

}  // namespace dsl
