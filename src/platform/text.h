#pragma once

// Byte-string helpers shared by the whole core. Strings are bytes; positions are 0-based byte
// offsets unless a name says otherwise; only ASCII letters change case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dsl {

// The path separator; folder paths always end with it.
inline constexpr char kPathSeparator = '/';

// `folder` with one separator at its end (added when it has none; "" gives "/").
inline std::string withTrailingSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != kPathSeparator) {
        folder += kPathSeparator;
    }
    return folder;
}

inline constexpr char toLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline constexpr char toUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Value of a hexadecimal digit in either case, -1 for any other byte.
inline constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);

// Equal bytes with ASCII A-Z and a-z taken as one.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Removes leading and trailing bytes with codes up to 32 (blanks and control characters).
std::string trim(std::string_view s);
std::string_view trimView(std::string_view s);

// True for a byte that ends the folder part of a path.
inline constexpr bool isPathSeparator(char c)
{
    return c == kPathSeparator;
}

// True for a path that names its file without the process's working folder: "/..." here.
inline constexpr bool isAbsolutePath(std::string_view path)
{
#ifdef _WIN32
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
#else
    return !path.empty() && path.front() == '/';
#endif
}

// Everything up to and including the last separator; empty when there is none.
std::string_view folderPart(std::string_view path);
// What follows the last separator; the whole path when there is none.
std::string_view fileNamePart(std::string_view path);

bool isValidUtf8(std::string_view s);

// The length of `s` without the incomplete UTF-8 character at its very end (a lead byte and
// fewer continuation bytes than it needs, as a cut at a byte limit leaves), when all before it
// is valid UTF-8: s.size() for valid UTF-8, std::string_view::npos when other bytes are invalid.
std::size_t utf8LengthBeforeCutCharacter(std::string_view s);

// True when every byte is a printable ASCII character (blank to "~"); true for "".
bool isPrintableAscii(std::string_view s);

// The one rule by which the program reads bytes as text: valid UTF-8 stays as it is, anything
// else is Windows-1252 as a whole (its five undefined bytes stand for the code points of the
// same value). Returns UTF-8.
std::string textToUtf8(std::string_view bytes);

// The code point that Windows-1252 gives a byte, by that same rule.
std::uint32_t windows1252CodePoint(unsigned char byte);

// How a whole text (a file's content) is read by the one rule.
enum class TextEncoding {
    Utf8,         // valid UTF-8, which the empty text is too
    Windows1252,  // anything else
};

inline TextEncoding encodingOf(std::string_view text)
{
    return isValidUtf8(text) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

// The Windows-1252 byte of a code point, the inverse of windows1252CodePoint: U+00E4 gives 0xE4,
// U+20AC 0x80, U+0081 0x81; -1 for a code point that Windows-1252 cannot hold (U+2192, U+0080).
int windows1252Byte(std::uint32_t cp);

// A text in Windows-1252, with what it could not hold.
struct Windows1252Text
{
    std::string bytes;
    // Each character left out: the offset in `bytes` where it stood, and its UTF-8 bytes.
    std::vector<std::pair<std::size_t, std::string>> unheld;
};

// The text of `text` (read by the one rule) in Windows-1252: a text that is not valid UTF-8 is
// Windows-1252 already and comes back as it is; in a UTF-8 text every character becomes its byte,
// and a character without one is left out and listed. "Zähler" gives "Z\xE4hler", "45°" gives
// "45\xB0", "a→b" gives "ab" with U+2192 listed at offset 1.
Windows1252Text textToWindows1252(std::string_view text);

// Appends the UTF-8 form of a code point below U+10000.
void appendUtf8(std::string& out, std::uint32_t cp);

// For texts that join pieces of different origin (a German message around a path written on
// Windows): every valid UTF-8 sequence stays, every other byte is read as Windows-1252.
std::string mixedTextToUtf8(std::string_view bytes);

// True when a line break or NUL would split the value into lines of an INI or list file.
bool hasLineBreakOrNul(std::string_view s);

}  // namespace dsl
