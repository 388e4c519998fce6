/*
 * Works on byte strings in three ways: changing and comparing ASCII case, cutting and splitting
 * strings, and telling UTF-8 from Windows-1252 and converting between them. The encoding functions
 * rest on one decoder step that measures the sequence at an offset, and on one 32-entry table that
 * is read forwards for byte to code point and searched for the way back. Whole-text conversions
 * test validity first and choose one reading for all bytes, while the mixed conversion chooses
 * anew at each offset. Nothing here keeps mutable state between calls.
 */
#include "platform/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace dsl {

std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        // Picks the char overload from the header. Bytes from 0x80 up pass unchanged, so UTF-8
        // sequences survive and offsets into `s` also fit the result.
        c = toLowerAscii(c);
    }
    return out;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Also keeps b[i] within range in the loop below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string toUpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        c = toUpperAscii(c);
    }
    return out;
}

// The result points into the caller's bytes and lives no longer than they do; trim() makes the
// copy.
std::string_view trimView(std::string_view s)
{
    auto isTrimmed = [](char c) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as <= 32 and an umlaut at either end would be cut off.
        return static_cast<unsigned char>(c) <= 32;
    };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isTrimmed(s[b])) {
        ++b;
    }
    // The bound is b, not 0: in a text of blanks only, b has already reached e, and the result is
    // empty.
    while (e > b && isTrimmed(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

std::string trim(std::string_view s)
{
    return std::string(trimView(s));
}

static std::size_t lastSeparator(std::string_view path)
{
    return path.rfind(kPathSeparator);
}

std::string_view folderPart(std::string_view path)
{
    const std::size_t sep = lastSeparator(path);
    // Keeps the separator, so folderPart and fileNamePart joined give the path again: "a/b/c.txt"
    // splits into "a/b/" and "c.txt", "a/b/" into "a/b/" and "".
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

std::string_view fileNamePart(std::string_view path)
{
    const std::size_t sep = lastSeparator(path);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when none starts there.
static std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        return 1;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so leaving them out here spares
    // two-byte sequences the check further down.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then
        // 0x20AC.
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII runs are most of every path; skip them eight bytes at a time, then byte by
        // byte, without the sequence test.
        if (i + 8 <= s.size()) {
            std::uint64_t w = 0;
            // memcpy because the offset need not be aligned for a 64-bit read. The mask tests the
            // top bit of each byte, so byte order does not matter.
            std::memcpy(&w, s.data() + i, 8);
            if ((w & 0x8080'8080'8080'8080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::size_t utf8LengthBeforeCutCharacter(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = utf8SequenceLength(s, i);
        if (len != 0) {
            i += len;
            continue;
        }
        // Invalid here: all right only for a lead byte whose continuation bytes, as many as are
        // left, run to the end without completing it.
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t needed = c >= 0xC2 && c <= 0xDF   ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 0;
        // With all needed bytes present the sequence was rejected for its content, not for being
        // cut. "ab" followed by E2 82 passes on: i is 2, 2 + 3 exceeds the size 4, and the result
        // is 2.
        if (needed == 0 || i + needed <= s.size()) {
            return std::string_view::npos;
        }
        for (std::size_t k = i + 1; k < s.size(); ++k) {
            if ((static_cast<unsigned char>(s[k]) & 0xC0u) != 0x80u) {
                return std::string_view::npos;
            }
        }
        return i;
    }
    return s.size();
}

bool isPrintableAscii(std::string_view s)
{
    for (char c : s) {
        // Bytes from 0x80 up fail whether char is signed or not: as negative values the first test
        // catches them, as values above 0x7E the second.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// Code points of Windows-1252's bytes 0x80..0x9F; the five bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the code point of the same value.
static constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+20AC gives E2 82 AC. Three bytes suffice for the callers here, as the table's highest
        // entry is U+2122.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t windows1252CodePoint(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80u] : byte;
}

int windows1252Byte(std::uint32_t cp)
{
    // 0x80..0x9F must not pass as themselves: U+0081 is found in the table, but U+0080 is not,
    // since byte 0x80 means U+20AC.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    for (std::size_t i = 0; i < 32; ++i) {
        if (kCp1252High[i] == cp) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

Windows1252Text textToWindows1252(std::string_view text)
{
    Windows1252Text out;
    if (!isValidUtf8(text)) {
        out.bytes = std::string(text);
        return out;
    }
    // Enough for the whole result, as each character yields at most one byte.
    out.bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.bytes += text[i];
            ++i;
            continue;
        }
        // Valid UTF-8: the lead byte gives the length, the continuation bytes six bits each.
        const std::size_t len = utf8SequenceLength(text, i);
        std::uint32_t cp = lead & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        const int b = windows1252Byte(cp);
        if (b >= 0) {
            out.bytes += static_cast<char>(b);
        } else {
            // Neighbouring characters left out share one offset and stay in text order: "a→→b"
            // lists offset 1 twice.
            out.unheld.emplace_back(out.bytes.size(), std::string(text.substr(i, len)));
        }
        i += len;
    }
    return out;
}

std::string textToUtf8(std::string_view bytes)
{
    // One invalid byte changes the reading of the whole text: C3 A4 alone stays "ä", but C3 A4 E4
    // becomes "Ã¤ä".
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string mixedTextToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = utf8SequenceLength(bytes, i);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(bytes[i])));
        // Moves on by a single byte, so a valid sequence right behind a stray one is still
        // recognised: E4 C3 A4 gives "ää".
        ++i;
    }
    return out;
}

bool hasLineBreakOrNul(std::string_view s)
{
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace dsl
