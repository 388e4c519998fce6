/*
 * Checks the text helpers for splitting paths, trimming, ASCII case, UTF-8 validation and
 * conversion of Windows-1252 bytes to UTF-8. Most tests walk a table of inputs and expected
 * results, with a trace naming the failing row; the others compare single calls. The tests share
 * no state and can run in any order. Literals with umlauts count as UTF-8 bytes, while \x escapes
 * spell out single bytes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace dsl {
namespace {

using namespace std::string_literals;

// The split falls just after the last "/", which stays with the folder, so folder plus file name
// gives the path again.
TEST(Text, FolderAndFileNameParts)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* file;
    };

    const Case cases[] = {
        {"/lib/ic/lm317.pdf", "/lib/ic/", "lm317.pdf"},
        {"lm317.pdf", "", "lm317.pdf"},
        {"/lib/ic/", "/lib/ic/", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"a\\b:c.pdf", "", "a\\b:c.pdf"},  // only "/" separates here
        {"/a b/Größe ä.pdf", "/a b/", "Größe ä.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderPart(c.path), c.folder);
        EXPECT_EQ(fileNamePart(c.path), c.file);
    }
}

TEST(Text, TrimRemovesCodesUpTo32)
{
    struct Case
    {
        std::string in;
        std::string out;
    };

    // Only the ends are cut; the blank inside "a b" stays. The s suffix keeps NUL bytes that a
    // plain literal would end at. The A0 row needs an unsigned comparison: as a signed char it is
    // negative and would count as below 32. Literals are split before "a" because a hex escape
    // would swallow it as another digit.
    const Case cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\x01\x1F"
         "a\x20",
         "a"},
        {"\0a\0"s, "a"},
        {"\xA0"
         "a\x7F",
         "\xA0"
         "a\x7F"},  // 160 and 127 are above 32
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim(c.in), c.out);
    }
}

TEST(Text, OnlyAsciiLettersChangeCase)
{
    EXPECT_EQ(toLowerAscii("ÄBC-Xyz \xC4"), "Äbc-xyz \xC4");
    EXPECT_EQ(toUpperAscii("äbc-xyz \xE4"), "äBC-XYZ \xE4");
    EXPECT_EQ(toLowerAscii('Z'), 'z');
    EXPECT_EQ(toUpperAscii('@'), '@');
}

TEST(Text, ValidUtf8)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool valid;
    };

    // The rows sit on both sides of each limit. Overlong forms carry a value that fits fewer
    // bytes: E0 80 AF gives 2F, which one byte holds. ED A0 80 gives D800, the first surrogate,
    // and F4 90 80 80 gives 110000, one past the highest code point.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with NUL", "a\0b"s, true},
        {"two-byte", "ä", true},
        {"three-byte euro", "\xE2\x82\xAC", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"first after surrogates", "\xEE\x80\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"truncated", "\xC3", false},
        {"truncated three-byte", "\xE2\x82", false},
        {"lone continuation", "\x80", false},
        {"bad continuation", "\xC3\x28", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong two-byte", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"Windows-1252 umlaut",
         "Gr\xF6\xDF"
         "e",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(Text, InvalidUtf8IsReadAsWindows1252AsAWhole)
{
    struct Case
    {
        std::string bytes;
        std::string utf8;
    };

    const Case cases[] = {
        {"abc", "abc"},
        {"ä€", "ä€"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x81", "\xC2\x81"},      // undefined in Windows-1252: the code point of the same value
        {"\x8D\x8F\x90\x9D", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\x9F", "\xC5\xB8"},  // Ÿ
        {"\xE4\xFF", "äÿ"},
        {"ä\xE4",
         "\xC3\x83\xC2\xA4"
         "ä"},  // one bad byte makes the whole string Windows-1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(textToUtf8(c.bytes), c.utf8);
        EXPECT_TRUE(isValidUtf8(textToUtf8(c.bytes)));
    }
}

// An error message joins German text (UTF-8) and a path written on Windows: read as a whole
// by the display rule, "geöffnet" came out as "geÃ¶ffnet".
TEST(Text, MixedTextKeepsUtf8AndReadsOtherBytesAsWindows1252)
{
    // E4 is followed by "." and so starts no valid sequence; it alone becomes C3 A4, while the
    // valid pair C3 B6 is kept.
    EXPECT_EQ(mixedTextToUtf8("Datei /a/\xE4.ini kann nicht ge\xC3\xB6"
                              "ffnet werden"),
              "Datei /a/\xC3\xA4.ini kann nicht ge\xC3\xB6"
              "ffnet werden");
    // The final C3 lacks its continuation byte, so it is read as a single character and becomes C3
    // 83.
    EXPECT_EQ(mixedTextToUtf8("\x80\x81 \xC3"), "\xE2\x82\xAC\xC2\x81 \xC3\x83");
    EXPECT_EQ(mixedTextToUtf8("plain"), "plain");
}

TEST(Text, LineBreaksNulAndPrintableAscii)
{
    EXPECT_TRUE(hasLineBreakOrNul("a\rb"));
    EXPECT_TRUE(hasLineBreakOrNul("a\nb"));
    EXPECT_TRUE(hasLineBreakOrNul("a\0b"s));
    EXPECT_FALSE(hasLineBreakOrNul("a\tb ä"));
    // Blank (32) and "~" (126) are the ends of the accepted range; 1F and 7F below lie just
    // outside it.
    EXPECT_TRUE(isPrintableAscii(" az~AZ09"));
    EXPECT_TRUE(isPrintableAscii(""));
    EXPECT_FALSE(isPrintableAscii("a\x7F"));
    EXPECT_FALSE(isPrintableAscii("a\x1F"));
    EXPECT_FALSE(isPrintableAscii("ä"));
}

}  // namespace
}  // namespace dsl
