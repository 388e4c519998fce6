/*
 * Tables for the text layer under the part-number ranking. Normalising folds case, drops
 * separators and gives UTF-8; on request it also gives a mark for each output byte, keeping what
 * folding loses. The core-number split and the placeholder comparison take that text together with
 * its marks, so their tests normalise the designation first. The comparison of two cores needs
 * only the cores themselves.
 */
#include "search/part_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dsl {
namespace {

// The expected text is UTF-8 even where the input bytes are Windows-1252.
struct NormalRow
{
    const char* name;
    std::string bytes;
    std::string normal;
};

class PartTextNormal : public ::testing::TestWithParam<NormalRow>
{};

TEST_P(PartTextNormal, GivesTheFoldedText)
{
    EXPECT_EQ(normalizePartText(GetParam().bytes), GetParam().normal);
}

// A dot is judged by its neighbours in the input, not in the result: "3. 3" has a blank after the
// dot and gives "33", while "3.3" keeps it. The multiplication sign and the sharp s lie in or next
// to the range of Latin-1 capitals, where adding 0x20 gives a small letter, so they need their own
// rows. Y with diaeresis folds from U+0178 down to U+00FF, outside that simple shift.
INSTANTIATE_TEST_SUITE_P(
    Table,
    PartTextNormal,
    ::testing::Values(NormalRow{"AsciiCaseFolds", "LM317T", "lm317t"},
                      NormalRow{"BlanksGo", "lm 317", "lm317"},
                      NormalRow{"TabsAndLeadingBlanksGo", "\t ams1117  3.3 ", "ams11173.3"},
                      NormalRow{"SeparatorsGo", "LM317_TO-220/a,b", "lm317to220ab"},
                      NormalRow{"DotBetweenDigitsStays", "3.3", "3.3"},
                      NormalRow{"DotsBetweenDigitsStayOthersGo", "1.5SMC6.8CA", "1.5smc6.8ca"},
                      NormalRow{"DotAfterLetterGoes", "TO.92", "to92"},
                      NormalRow{"DotBeforeLetterGoes", "5.V", "5v"},
                      NormalRow{"DotAtTheEndsGoes", ".5.", "5"},
                      NormalRow{"DotBetweenDigitAndBlankGoes", "3. 3", "33"},
                      NormalRow{"DoubleDotGoes", "3..3", "33"},
                      NormalRow{"PatternCharactersStay", "SFP+ (npn)*", "sfp+(npn)*"},
                      NormalRow{"UmlautUtf8Folds", "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},
                      NormalRow{"UmlautWindows1252Folds", "\xC4\xD6\xDC", "\xC3\xA4\xC3\xB6\xC3\xBC"},
                      NormalRow{"SmallUmlautWindows1252",
                                "W\xE4"
                                "chter",
                                "w\xC3\xA4"
                                "chter"},
                      NormalRow{"AccentFolds", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                      NormalRow{"SharpSStays",
                                "Stra\xC3\x9F"
                                "e",
                                "stra\xC3\x9F"
                                "e"},
                      NormalRow{"SharpSWindows1252",
                                "Stra\xDF"
                                "e",
                                "stra\xC3\x9F"
                                "e"},
                      NormalRow{"MultiplicationSignStays",
                                "2\xC3\x97"
                                "3",
                                "2\xC3\x97"
                                "3"},
                      NormalRow{"LatinExtendedFolds", "\xC5\x81\xC5\xBD\xC4\x8C", "\xC5\x82\xC5\xBE\xC4\x8D"},
                      NormalRow{"YDiaeresisFolds", "\xC5\xB8", "\xC3\xBF"},
                      NormalRow{"Windows1252HighLetters", "\x8A\x8E", "\xC5\xA1\xC5\xBE"},
                      NormalRow{"OnlySeparatorsGiveNothing", " -_/,.", ""}),
    [](const ::testing::TestParamInfo<NormalRow>& row) {
        return std::string(row.param.name);
    });

// The output has 16 bytes, and each expected string has one character for each of them.
TEST(PartText, MarksShowWordAndNumberStarts)
{
    std::string out;
    std::string marks;
    normalizePartText("LM317_TO-220 (npn) x", true, out, &marks);
    ASSERT_EQ(out, "lm317to220(npn)x");
    std::string starts;
    std::string numbers;
    std::string placeholders;
    // The marks are bits that can be combined: the 't' of "to" begins a word after the separator
    // and also follows a digit.
    for (const char m : marks) {
        starts += (m & kWordStartMark) != 0 ? '^' : '.';
        numbers += (m & kNumberStartMark) != 0 ? '#' : '.';
        placeholders += (m & kPlaceholderMark) != 0 ? 'x' : '.';
    }
    // "(" and the 'n' after it both count as word starts, as punctuation ends a word.
    EXPECT_EQ(starts, "^....^.^..^^..^^");
    // Set at a change between letter and digit in either direction: at the '3' after 'm', at the
    // 't' after '7' and at the '2' after 'o'. The "(" after '0' gets none.
    EXPECT_EQ(numbers, "..#..#.#........");
    EXPECT_EQ(placeholders, "...............x");
}

struct CoreRow
{
    const char* name;
    const char* designation;
    const char* core;
};

// The core is found in the normalised text, where separators are gone; the marks tell where they
// stood.
class PartTextCore : public ::testing::TestWithParam<CoreRow>
{};

TEST_P(PartTextCore, SplitsOffPrefixAndSuffix)
{
    std::string out;
    std::string marks;
    normalizePartText(GetParam().designation, true, out, &marks);
    EXPECT_EQ(std::string(coreNumber(out, marks)), GetParam().core);
}

// Letters between digits belong to the core and those after the last digit do not: "mc78m05cdt"
// gives "78m05". In "2n2222a" the leading "2n" counts as prefix. "LM317_TO-220" stops at the
// former separator; without the marks it would run on to "317to220".
INSTANTIATE_TEST_SUITE_P(Table,
                         PartTextCore,
                         ::testing::Values(CoreRow{"PrefixCoreSuffix", "MC78M05CDT", "78m05"},
                                           CoreRow{"NoPrefix", "4017", "4017"},
                                           CoreRow{"CoreEndsAtASeparator", "LM317_TO-220", "317"},
                                           CoreRow{"JedecPrefix", "2N2222A", "2222"},
                                           CoreRow{"LongPrefix", "NCV78M05", "78m05"},
                                           CoreRow{"SmallPrefix", "uA741", "741"},
                                           CoreRow{"Microcontroller", "STM32F103C8Tx", "32f103c8"},
                                           CoreRow{"NoDigit", "SFP+", ""},
                                           CoreRow{"PunctuationFirst", "(1)", ""},
                                           CoreRow{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<CoreRow>& row) {
                             return std::string(row.param.name);
                         });

// The arguments are not interchangeable: the typed core comes first, and only the designation's
// core may be longer. "741" matches "1741" because the rest, "1", is a digit. A two-byte core such
// as "78" must be equal, and empty cores do not match even each other.
TEST(PartText, CoresMatchWhenEqualOrTheDesignationsHasDigitsBefore)
{
    EXPECT_TRUE(coresMatch("741", "741"));
    EXPECT_TRUE(coresMatch("741", "1741"));
    EXPECT_TRUE(coresMatch("78", "78"));
    EXPECT_FALSE(coresMatch("1741", "741"));
    EXPECT_FALSE(coresMatch("595", "74hc595"));  // letters before: another part
    EXPECT_FALSE(coresMatch("41", "741"));       // two bytes end too many cores
    EXPECT_FALSE(coresMatch("741", "7410"));
    EXPECT_FALSE(coresMatch("", ""));
}

struct PlaceholderRow
{
    const char* name;
    const char* typed;
    const char* designation;
    bool hit;
};

class PartTextPlaceholder : public ::testing::TestWithParam<PlaceholderRow>
{};

TEST_P(PartTextPlaceholder, LowerCaseXStandsForOneCharacterOrADigitRun)
{
    std::string d;
    std::string marks;
    normalizePartText(GetParam().designation, true, d, &marks);
    // The typed text is passed without marks, so an 'x' in it is an ordinary letter; only the
    // designation can hold placeholders.
    EXPECT_EQ(startsWithPlaceholderDesignation(normalizePartText(GetParam().typed), d, marks),
              GetParam().hit);
}

// In "LM78xx" the two x take '0' and '5' of "lm7805ct", and "ct" may follow as the designation is
// used up. One x can take a digit run: "12" in "ne55512n", after which 'n' must match. A text may
// end early only after a placeholder has been used, so "lm780" hits and "lm7" does not.
INSTANTIATE_TEST_SUITE_P(
    Table,
    PartTextPlaceholder,
    ::testing::Values(PlaceholderRow{"TwoDigits", "lm7805", "LM78xx", true},
                      PlaceholderRow{"OrderCodeAfterIt", "lm7805ct", "LM78xx", true},
                      PlaceholderRow{"DigitRunForOne", "lm78123", "LM78x", true},
                      PlaceholderRow{"EndsInsideAfterAPlaceholder", "lm780", "LM78xx", true},
                      PlaceholderRow{"EndsBeforeAnyPlaceholder", "lm7", "LM78xx", false},
                      PlaceholderRow{"LetterAfterIt", "stm32f103c8t6", "STM32F103C8Tx", true},
                      PlaceholderRow{"InTheMiddle", "ne555dn", "NE555xN", true},
                      PlaceholderRow{"DigitRunInTheMiddle", "ne55512n", "NE555xN", true},
                      PlaceholderRow{"LiteralAfterItDiffers", "ne555dp", "NE555xN", false},
                      PlaceholderRow{"CapitalXIsLiteral", "lm7805", "LM78XX", false},
                      PlaceholderRow{"CapitalXMatchesItself", "lm78xx", "LM78XX", true}),
    [](const ::testing::TestParamInfo<PlaceholderRow>& row) {
        return std::string(row.param.name);
    });

}  // namespace
}  // namespace dsl
