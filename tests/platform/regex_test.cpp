/*
 * Checks Regex in three ways: tables of expressions with a known result or error message, tests of
 * its state across setters, moves and threads, and comparison with ReferenceRegex over exhaustive
 * and random expressions. The tables are arrays whose rows become separate parameterised tests or
 * are looped over with SCOPED_TRACE, so a failure names its row. The comparisons go through
 * expectSameAsReference(), which first demands the same verdict on whether the expression compiles
 * and only then compares matches. The random tests use fixed seeds, and their loops end at the
 * first fatal failure.
 */
#include "platform/regex.h"

#include "platform/error.h"
#include "platform/regex_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dsl {
namespace {

// One row of the syntax table: the expression, its case setting, a text, and whether the
// expression is found in it.
struct MatchCase
{
    // Becomes part of the test name, so it has to be unique in the table and may hold only
    // letters, digits and underscores.
    const char* name;
    // std::string rather than a C string, because some rows have a NUL byte in the middle and need
    // their length given.
    std::string expression;
    bool ignoreCase;
    std::string text;
    bool expected;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter;
// without it the row would appear as a dump of its bytes.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds nothing to the base class; a parameterised suite needs a fixture type of its own, which
// also keeps its rows apart from those of RegexFailure.
class RegexMatch : public testing::TestWithParam<MatchCase>
{};

TEST_P(RegexMatch, MatchesAnywhereInText)
{
    const MatchCase& c = GetParam();
    Regex re;
    re.setExpression(c.expression);
    re.setIgnoreCase(c.ignoreCase);
    // An unexpected syntax error is thrown here and fails the row before any matching is tried.
    re.compile();
    EXPECT_FALSE(re.compileFailed());
    EXPECT_EQ(re.matches(c.text), c.expected);
}

// Matching works on bytes: 'ä' in UTF-8 is C3 A4, so "^.$" misses it and "^..$" matches. Ranges
// follow byte values too: "[*-.]" runs from 2A to 2E and so holds ',', which is 2C. Case folding
// covers ASCII letters only, as the umlaut rows in both encodings show.
const MatchCase kMatchCases[] = {
    {"DotMatchesLineBreak", "a.b", false, "a\nb", true},
    {"DotIsOneByte", "^.$", false, "\xc3\xa4", false},
    {"TwoDotsAreOneUmlaut", "^..$", false, "\xc3\xa4", true},
    {"StarMayMatchNothing", "ab*c", false, "ac", true},
    {"PlusNeedsOne", "ab+c", false, "ac", false},
    {"PlusTakesMany", "ab+c", false, "abbbc", true},
    {"QuestionMarkAfterItemIsOptional", "^colou?r$", false, "color", true},
    {"OptionalTakesAtMostOne", "^colou?r$", false, "colouur", false},
    {"LazyOptional", "^ab??c$", false, "abc", true},
    {"LazyStar", "^a.*?z$", false, "a--z", true},
    {"CountExact", "^a{3}$", false, "aaa", true},
    {"CountExactRejectsMore", "^a{3}$", false, "aaaa", false},
    {"CountAtLeast", "^a{2,}$", false, "aaaaa", true},
    {"CountAtLeastRejectsFewer", "^a{2,}$", false, "a", false},
    {"CountRange", "^a{2,3}$", false, "aaaa", false},
    {"CountZero", "^ab{0}c$", false, "ac", true},
    {"LoneClosingBraceIsLiteral", "a}", false, "a}", true},
    {"LoneClosingBracketIsLiteral", "a]", false, "a]", true},
    {"Alternation", "cat|dog", false, "hotdog", true},
    {"AlternationNoneMatches", "cat|dog", false, "cow", false},
    {"EmptyAlternativeMatchesEveryText", "a|", false, "x", true},
    {"GroupRepeated", "^(ab)+$", false, "ababab", true},
    {"GroupRepeatedRejectsPart", "^(ab)+$", false, "aba", false},
    {"EmptyGroup", "a()b", false, "ab", true},
    {"SetRange", "[0-9]x", false, "a5x", true},
    {"SetRangeMisses", "[0-9]x", false, "ax", false},
    {"NegatedSet", "^[^0-9]+$", false, "abc", true},
    {"NegatedSetMisses", "^[^0-9]+$", false, "a1", false},
    {"BracketFirstInSetIsLiteral", "[]a]", false, "]", true},
    {"BracketFirstInNegatedSetIsLiteral", "^[^]a]$", false, "]", false},
    {"CaretNotFirstInSetIsLiteral", "[a^]", false, "^", true},
    {"DashFirstInSetIsLiteral", "[-a]", false, "-", true},
    {"DashLastInSetIsLiteral", "[a-]", false, "-", true},
    {"DashAfterClassIsLiteral", "[\\d-z]", false, "-", true},
    {"DashAfterClassFormsNoRange", "[\\d-z]", false, "m", false},
    {"DotInSetIsLiteral", "[.]", false, "a", false},
    {"StarInSetIsLiteral", "[*]", false, "*", true},
    {"RangeBetweenMetacharacters", "^[*-.]$", false, ",", true},
    {"EscapeInSet", "[\\]]", false, "]", true},
    {"ClassInSet", "^[\\s_]+$", false, " _\t", true},
    {"EscapedDot", "a\\.b", false, "axb", false},
    {"EscapedDotMatchesDot", "a\\.b", false, "a.b", true},
    {"EscapedStar", "^a\\*$", false, "a*", true},
    {"EscapedBackslash", "backup\\\\", false, "c:/backup\\x", true},
    {"OtherEscapeIsLiteral", "\\k", false, "k", true},
    {"Digit", "\\d", false, "x7", true},
    {"NotDigit", "\\D", false, "123", false},
    {"Word", "^\\w+$", false, "a_Z9", true},
    {"WordRejectsDash", "^\\w+$", false, "a-b", false},
    {"Space", "\\s", false, "a\tb", true},
    {"NotSpace", "\\S", false, " \t\n\v\f\r", false},
    {"WordBoundary", "\\bcat\\b", false, "a cat.", true},
    {"WordBoundaryInsideWord", "\\bcat\\b", false, "concat", false},
    {"NotWordBoundary", "\\Bcat", false, "concat", true},
    {"NotWordBoundaryAtStart", "\\Bcat", false, "cat", false},
    {"TabEscape", "a\\tb", false, "a\tb", true},
    {"HexEscape", "\\x41", false, "A", true},
    {"HexEscapeHighByte", "\\xE4", false, "\xe4", true},
    {"HexEscapeNul", "a\\x00b", false, std::string("a\0b", 3), true},
    {"NulByteInExpression", std::string("a\0b", 3), false, std::string("xa\0b", 4), true},
    {"CaretIsStartOfWholeText", "^b", false, "a\nb", false},
    {"DollarIsEndOfWholeText", "a$", false, "a\nb", false},
    {"DollarAtEnd", "b$", false, "a\nb", true},
    {"CaretInsideNeverMatches", "a^b", false, "ab", false},
    {"CaseSensitiveByDefault", "abc", false, "ABC", false},
    {"IgnoreCaseFoldsLetters", "abc", true, "xAbC", true},
    {"IgnoreCaseFoldsSetRanges", "[a-c]", true, "B", true},
    {"IgnoreCaseNegatedSetExcludesBothCases", "^[^a]$", true, "A", false},
    {"IgnoreCaseLeavesUtf8Umlauts", "\xc3\xa4", true, "\xc3\x84", false},
    {"IgnoreCaseLeavesLatin1Umlauts", "\xe4", true, "\xc4", false},
    {"ExclusionHidesComponentIni", "(_k\\.ini$)|(~$)", true, "LM317_K.INI", true},
    {"ExclusionKeepsBackupOfIni", "(_k\\.ini$)|(~$)", true, "readme_k.ini.bak", false},
    {"ExclusionHidesTildeFiles", "(_k\\.ini$)|(~$)", true, "brief.doc~", true},
    {"NestedStarTerminates", "(a*)*", false, "b", true},
    // A '{' where no item stands before it (at the start, after '(' or '|') is the character '{'.
    {"BraceAtStartIsLiteral", "{old}", false, "x{old}.pdf", true},
    {"BraceAtStartNeedsItself", "{old}", false, "old", false},
    {"CountFormAtStartIsLiteral", "{2}", false, "x{2}", true},
    {"CountFormAtStartRepeatsNothing", "{2}", false, "22", false},
    {"LoneBraceIsLiteral", "{", false, "{", true},
    {"BraceAtStartOfGroupIsLiteral", "({x})", false, "a{x}", true},
    {"BraceAfterBarIsLiteral", "a|{x}", false, "{x}", true},
    {"BraceAfterBarNeedsItself", "a|{x}", false, "x}", false},
    {"LiteralBraceTakesACount", "^x|{{2}$", false, "{{", true},
    // '?' after an anchor makes it optional: it then holds everywhere.
    {"OptionalCaretInside", "ini^?", false, "x.ini", true},
    {"OptionalCaretStillNeedsRest", "ini^?", false, "in", false},
    {"OptionalDollarAfterRepetition", "^a+$?b", false, "aab", true},
    {"OptionalDollarAtEnd", "a+$?", false, "xa", true},
    {"OptionalWordBoundary", "a\\b?b", false, "ab", true},
    {"OptionalNotWordBoundary", "^\\B?a", false, "a", true},
    {"LazyOptionalCaret", "x^??y", false, "xy", true},
    {"OptionalCaretKeepsAlternatives", "^?a|b", false, "b", true},
};

INSTANTIATE_TEST_SUITE_P(Syntax,
                         RegexMatch,
                         testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& row) {
                             // Replaces the default numbering, so a failing row can be recognised
                             // and selected by its name.
                             return row.param.name;
                         });

// One row of the error table: an expression that must not compile and the complete message it has
// to raise.
struct FailCase
{
    const char* name;
    std::string expression;
    const char* message;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegexFailure : public testing::TestWithParam<FailCase>
{};

// Compares the whole message, so the wording, the quoted expression and the position are all fixed
// by the table.
TEST_P(RegexFailure, CompileRaisesMessageWithPosition)
{
    const FailCase& c = GetParam();
    Regex re;
    re.setExpression(c.expression);
    try {
        re.compile();
        // FAIL() returns from the test, so an expression that wrongly compiles does not also
        // report the check after the catch.
        FAIL() << "compiled: " << c.expression;
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The failure must stay on record after the exception has been caught.
    EXPECT_TRUE(re.compileFailed());
}

const FailCase kFailCases[] = {
    {"Empty", "", "Ungültiger regulärer Ausdruck: kein Ausdruck angegeben"},
    {"StarAfterStar",
     "a**",
     "Ungültiger regulärer Ausdruck \"a**\": Wiederholung nach einer Wiederholung an Position 3"},
    {"PlusAfterStar",
     "a*+",
     "Ungültiger regulärer Ausdruck \"a*+\": Wiederholung nach einer Wiederholung an Position 3"},
    {"BraceAfterPlus",
     "a+{2}",
     "Ungültiger regulärer Ausdruck \"a+{2}\": Wiederholung nach einer Wiederholung an Position 3"},
    {"StarAfterCount",
     "a{2}*",
     "Ungültiger regulärer Ausdruck \"a{2}*\": Wiederholung nach einer Wiederholung an Position 5"},
    {"QuestionMarkAfterLazy",
     "a*??",
     "Ungültiger regulärer Ausdruck \"a*??\": Wiederholung nach einer Wiederholung an Position 4"},
    {"StarAfterOptional",
     "a?*",
     "Ungültiger regulärer Ausdruck \"a?*\": Wiederholung nach einer Wiederholung an Position 3"},
    {"StarAtStart",
     "*a",
     "Ungültiger regulärer Ausdruck \"*a\": Wiederholung ohne wiederholbares Element davor an Position 1"},
    {"PlusAfterBar",
     "a|+b",
     "Ungültiger regulärer Ausdruck \"a|+b\": Wiederholung ohne wiederholbares Element davor an Position 3"},
    {"QuestionMarkAfterParenthesis",
     "(?i)a",
     "Ungültiger regulärer Ausdruck \"(?i)a\": Wiederholung ohne wiederholbares Element davor an Position 2"},
    {"RepeatedCaret",
     "^*",
     "Ungültiger regulärer Ausdruck \"^*\": Wiederholung ohne wiederholbares Element davor an Position 2"},
    {"RepeatedWordBoundary",
     "\\b+",
     "Ungültiger regulärer Ausdruck \"\\b+\": Wiederholung ohne wiederholbares Element davor an Position 3"},
    {"CountAfterStarWithRange",
     "a*{1,2}",
     "Ungültiger regulärer Ausdruck \"a*{1,2}\": Wiederholung nach einer Wiederholung an Position 3"},
    {"StarAfterDollar",
     "a$*",
     "Ungültiger regulärer Ausdruck \"a$*\": Wiederholung ohne wiederholbares Element davor an Position 3"},
    {"CountAfterCaret",
     "^{2}",
     "Ungültiger regulärer Ausdruck \"^{2}\": Wiederholung ohne wiederholbares Element davor an Position 2"},
    {"StarAfterOptionalCaret",
     "^?*",
     "Ungültiger regulärer Ausdruck \"^?*\": Wiederholung nach einer Wiederholung an Position 3"},
    {"PlusAfterOptionalWordBoundary",
     "\\b?+",
     "Ungültiger regulärer Ausdruck \"\\b?+\": Wiederholung nach einer Wiederholung an Position 4"},
    {"QuestionMarkAfterLazyOptionalDollar",
     "$???",
     "Ungültiger regulärer Ausdruck \"$???\": Wiederholung nach einer Wiederholung an Position 4"},
    // A '{' after a repetition or an anchor fails as a repetition there does; after an item it
    // must begin a complete count.
    {"BraceAfterStar",
     "a*{x}",
     "Ungültiger regulärer Ausdruck \"a*{x}\": Wiederholung nach einer Wiederholung an Position 3"},
    {"BraceAtEndAfterOptional",
     "a?{",
     "Ungültiger regulärer Ausdruck \"a?{\": Wiederholung nach einer Wiederholung an Position 3"},
    {"CountAfterCount",
     "a{2}{3}",
     "Ungültiger regulärer Ausdruck \"a{2}{3}\": Wiederholung nach einer Wiederholung an Position 5"},
    {"BraceAfterCaret",
     "^{x}",
     "Ungültiger regulärer Ausdruck \"^{x}\": Wiederholung ohne wiederholbares Element davor an Position 2"},
    {"BraceAtEnd",
     "a{",
     "Ungültiger regulärer Ausdruck \"a{\": '{' ohne vollständige Wiederholungszahl {n}, {n,} oder {n,m} "
     "an Position 2"},
    {"BraceWithLetter",
     "a{x}",
     "Ungültiger regulärer Ausdruck \"a{x}\": '{' ohne vollständige Wiederholungszahl {n}, {n,} oder {n,m} "
     "an Position 2"},
    {"CountWithoutLowerBound",
     "x{,2}",
     "Ungültiger regulärer Ausdruck \"x{,2}\": '{' ohne vollständige Wiederholungszahl {n}, {n,} oder "
     "{n,m} an Position 2"},
    {"CountUnclosed",
     "a{2",
     "Ungültiger regulärer Ausdruck \"a{2\": '{' ohne vollständige Wiederholungszahl {n}, {n,} oder {n,m} "
     "an Position 2"},
    {"CountWithBlank",
     "lm{1 }",
     "Ungültiger regulärer Ausdruck \"lm{1 }\": '{' ohne vollständige Wiederholungszahl {n}, {n,} oder "
     "{n,m} an Position 3"},
    {"ReversedCountOfTwo",
     "a{2,1}",
     "Ungültiger regulärer Ausdruck \"a{2,1}\": umgekehrte Grenzen in '{ }' an Position 2"},
    {"ReversedCount",
     "a{3,1}",
     "Ungültiger regulärer Ausdruck \"a{3,1}\": umgekehrte Grenzen in '{ }' an Position 2"},
    {"CountTooLarge",
     "a{1001}",
     "Ungültiger regulärer Ausdruck \"a{1001}\": Wiederholungszahl größer als 1000 an Position 2"},
    {"CountOverflowing",
     "a{99999999999999999999}",
     "Ungültiger regulärer Ausdruck \"a{99999999999999999999}\": Wiederholungszahl größer als 1000 an "
     "Position 2"},
    {"ReversedRange",
     "x[z-a]",
     "Ungültiger regulärer Ausdruck \"x[z-a]\": umgekehrter Bereich in '[ ]' an Position 3"},
    {"SetUnclosed", "[abc", "Ungültiger regulärer Ausdruck \"[abc\": '[' ohne schließende ']' an Position 1"},
    {"SetOfOnlyBracketUnclosed",
     "x[]",
     "Ungültiger regulärer Ausdruck \"x[]\": '[' ohne schließende ']' an Position 2"},
    {"SetEndingInBackslash",
     "[a\\",
     "Ungültiger regulärer Ausdruck \"[a\\\": '[' ohne schließende ']' an Position 1"},
    {"GroupUnclosed",
     "((a)",
     "Ungültiger regulärer Ausdruck \"((a)\": '(' ohne schließende ')' an Position 1"},
    {"ClosingParenthesisAlone",
     "ab)",
     "Ungültiger regulärer Ausdruck \"ab)\": ')' ohne öffnende '(' an Position 3"},
    {"TrailingBackslash",
     "ab\\",
     "Ungültiger regulärer Ausdruck \"ab\\\": '\\' am Ende des Ausdrucks an Position 3"},
    {"ShortHexEscape",
     "a\\x4",
     "Ungültiger regulärer Ausdruck \"a\\x4\": '\\x' ohne zwei Hexadezimalziffern an Position 2"},
};

INSTANTIATE_TEST_SUITE_P(Syntax,
                         RegexFailure,
                         testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& row) {
                             return row.param.name;
                         });

// Each count is within the limit of 1000, so the syntax is valid, but nested they ask for 1000 *
// 1000 copies of 'a', which the engine refuses to build.
TEST(Regex, ExpressionTooLargeForEngineIsAnError)
{
    Regex re;
    re.setExpression("((a{1000}){1000})");
    try {
        re.compile();
        FAIL() << "compiled";
    } catch (const Error& e) {
        // rfind with position 0 can only find the text at the start, so this tests for a prefix;
        // whatever the message says after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Ungültiger regulärer Ausdruck \"((a{1000}){1000})\": zu groß für die Suchmaschine", 0),
                  0u)
            << e.what();
    }
}

// A failed Regex must never look like one that merely finds nothing: matches() throws the compile
// message on each call, and a later compile() throws as well.
TEST(Regex, FailedCompileIsRaisedAgainByEveryMatch)
{
    const std::string message =
        "Ungültiger regulärer Ausdruck \"(_k\\.ini$\": '(' ohne schließende ')' an Position 1";
    Regex re;
    re.setExpression("(_k\\.ini$");
    EXPECT_THROW(re.compile(), Error);
    EXPECT_TRUE(re.compileFailed());
    // The second round shows that raising the error once does not use it up.
    for (int i = 0; i < 2; ++i) {
        try {
            (void)re.matches("lm317_k.ini");
            FAIL() << "matched";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_THROW(re.compile(), Error);

    // A new expression starts afresh.
    re.setExpression("_k\\.ini$");
    // No compile() was called since setExpression(), yet the old failure must be gone already.
    EXPECT_FALSE(re.compileFailed());
    EXPECT_TRUE(re.matches("lm317_k.ini"));
}

// The error has to come out of matches() when compile() was never called, and again on the second
// call.
TEST(Regex, MatchWithoutCompileRaisesTheCompileError)
{
    Regex re;
    re.setExpression("");
    EXPECT_THROW((void)re.matches("x"), Error);
    EXPECT_THROW((void)re.matches("x"), Error);
}

// Holds at compile time that compileFailed() can be called on a const Regex and is declared not to
// throw, so callers can ask it without a try block.
static_assert(noexcept(std::declval<const Regex&>().compileFailed()));

// Every way a Regex gets its state, and what compileFailed() and matches("ab") say then (the
// message when it throws).
TEST(Regex, CompileFailedTellsWhetherMatchesThrows)
{
    const std::string noExpression = "Ungültiger regulärer Ausdruck: kein Ausdruck angegeben";
    const std::string unclosed =
        "Ungültiger regulärer Ausdruck \"a(\": '(' ohne schließende ')' an Position 2";

    // The state is described by a function that builds it, so each row starts from a fresh object
    // and can run several steps, such as a move or a later setter.
    struct Case
    {
        const char* name;
        std::function<Regex()> make;
        bool failed;
        std::string message;  // of matches() when it throws
    };

    // Some rows pin what a setter clears: a new expression replaces the setUnusable() state, so
    // "b$" then matches "ab", while a new case setting leaves the syntax error of "a(" in force. A
    // moved-from Regex answers exactly like a default one, with the message for no expression.
    const Case cases[] = {
        {"default",
         [] {
             return Regex();
         },
         true,
         noExpression},
        {"valid",
         [] {
             return Regex("a+b", false);
         },
         false,
         ""},
        {"invalid",
         [] {
             return Regex("a(", false);
         },
         true,
         unclosed},
        {"empty",
         [] {
             return Regex("", true);
         },
         true,
         noExpression},
        {"unusable",
         [] {
             Regex re("ab", false);
             re.setUnusable("Datei x kann nicht geöffnet werden");
             return re;
         },
         true,
         "Datei x kann nicht geöffnet werden"},
        {"unusable, then a new expression",
         [] {
             Regex re("ab", false);
             re.setUnusable("Datei x kann nicht geöffnet werden");
             re.setExpression("b$");
             return re;
         },
         false,
         ""},
        {"invalid, then a new case setting",
         [] {
             Regex re("a(", false);
             re.setIgnoreCase(true);
             return re;
         },
         true,
         unclosed},
        {"moved from",
         [] {
             Regex re("ab", false);
             Regex taker = std::move(re);
             return re;  // NOLINT(bugprone-use-after-move): the moved-from state is the subject
         },
         true,
         noExpression},
        {"moved into",
         [] {
             Regex re("ab", false);
             Regex taker;
             taker = std::move(re);
             return taker;
         },
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Const on purpose: compile(), matches() and compileFailed() all have to work on an object
        // that can no longer be changed.
        const Regex re = c.make();
        EXPECT_EQ(re.compileFailed(), c.failed);
        if (!c.failed) {
            EXPECT_NO_THROW(re.compile());
            EXPECT_TRUE(re.matches("ab"));
            // The rest of the loop expects exceptions and applies to failed states only.
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            try {
                (void)re.matches("ab");
                // ADD_FAILURE records the error without returning, so the remaining rows still
                // run.
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_THROW(re.compile(), Error);
    }
}

// Both directions are needed: the last check would catch a setter that switches folding on but
// leaves the earlier engine in use when it is switched off.
TEST(Regex, ChangingCaseCompilesAgain)
{
    Regex re;
    re.setExpression("abc");
    re.compile();
    EXPECT_FALSE(re.matches("ABC"));
    re.setIgnoreCase(true);
    EXPECT_TRUE(re.matches("ABC"));
    re.setIgnoreCase(false);
    EXPECT_FALSE(re.matches("ABC"));
}

// compile() is never called by the test, so expression and case setting must both survive the
// move: "b+c" finds "BbC" in "aBbC" only when case is ignored.
TEST(Regex, MovedRegexKeepsItsCompile)
{
    Regex a;
    a.setExpression("b+c");
    a.setIgnoreCase(true);
    Regex b = std::move(a);
    EXPECT_FALSE(b.compileFailed());
    EXPECT_TRUE(b.matches("aBbC"));
    // The moved-from one takes a new expression like a new Regex.
    a.setExpression("x");  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.matches("x"));
    // `a` ignored case before the move. That this text is rejected shows the setting did not stay
    // behind in the moved-from object.
    EXPECT_FALSE(a.matches("X"));
}

// RE2 finds an empty match in the empty text for all of these (the fuzzy patterns of "?", "??",
// "^", "$", "|", "\", "()" and "a|" among them); none of them may match there, while each still
// matches a text of one byte.
TEST(Regex, NoExpressionMatchesTheEmptyText)
{
    // Each of these can match without consuming a byte, by an anchor, an empty alternative, a star
    // or a zero count. That is why they also find something in the one-byte text below.
    const char* const expressions[] = {"^",
                                       "$",
                                       "|",
                                       "()",
                                       "a|",
                                       "a*",
                                       "(a|)",
                                       "\\b?",
                                       "^?",
                                       ".*?.*",
                                       ".*?.*?.*",
                                       ".*^.*",
                                       ".*$.*",
                                       ".*|.*",
                                       ".*\\.*",
                                       ".*(.*).*",
                                       ".*a.*|.*",
                                       "[^x]*",
                                       "x{0}"};
    for (const char* expression : expressions) {
        for (const bool ignoreCase : {false, true}) {
            SCOPED_TRACE(std::string(expression) + (ignoreCase ? " ignoring case" : ""));
            const Regex re(expression, ignoreCase);
            ASSERT_FALSE(re.compileFailed());
            EXPECT_FALSE(re.matches(""));
            // A default string_view has a null data pointer as well as length 0, so this is a
            // different input from "".
            EXPECT_FALSE(re.matches(std::string_view()));
            EXPECT_TRUE(re.matches("y"));
        }
    }
    // "^$" is satisfied by the empty text alone. As that is excluded, the expression compiles but
    // can match nothing.
    EXPECT_FALSE(Regex("^$", false).matches(""));
    EXPECT_FALSE(Regex("^$", false).matches("y"));
}

// Alternatives that begin with the same byte of 0x80 or above: the UTF-8 umlauts all begin with
// C3, and RE2 on its own loses such alternatives (see regex_syntax.cpp).
TEST(Regex, AlternativesOfHighBytesMatch)
{
    // In UTF-8 these are C3 A4, C3 B6, C3 84 and C3 9C, so any alternation of two of them shares
    // its first byte and differs in the second.
    const std::string ae = "\xc3\xa4";
    const std::string oe = "\xc3\xb6";
    const std::string AE = "\xc3\x84";
    const std::string UE = "\xc3\x9c";

    struct Case
    {
        std::string expression;
        std::string text;
        bool expected;
    };

    // Literals such as "\xe4" "c" are split because a C++ hex escape takes every hex digit that
    // follows, and 'b', 'c' and 'd' are hex digits. The set "[^\x00-\xfe]" leaves only the byte
    // FF, which makes it another spelling of one high byte.
    const Case cases[] = {
        {"\\xe4b|\\xe4c",
         "\xe4"
         "c",
         true},
        {"\\xe4b|\\xe4c",
         "x\xe4"
         "b",
         true},
        {"\\xe4b|\\xe4c",
         "\xe4"
         "d",
         false},
        {"\\xe4b|\\xe4", "\xe4", true},
        {"\\xe4|\\xe4", "\xe4", true},
        {"a\\xe4b|a\\xe4c",
         "a\xe4"
         "c",
         true},
        {"(\\xe4b|\\xe4c)d",
         "\xe4"
         "cd",
         true},
        {"^(\\xe4b|\\xe4c)",
         "\xe4"
         "c",
         true},
        {"[\\xe4]b|[\\xe4]c",
         "\xe4"
         "c",
         true},
        {"[^\\x00-\\xfe]b|[^\\x00-\\xfe]c",
         "\xff"
         "c",
         true},
        {AE + "|" + UE, "Liste " + UE + "bersicht.pdf", true},
        {AE + "|" + UE, "Liste " + AE + "nderung.pdf", true},
        {AE + "|" + UE, "Liste.pdf", false},
        {ae + "|" + oe, "K" + oe + "ln", true},
        {"(" + AE + "|" + UE + ")", UE, true},
        {"^(" + AE + "|" + UE + ")", UE + "bersicht", true},
        {"^(" + AE + "|" + UE + ")", "x" + UE, false},
        {UE + "bersicht|" + AE + "nderung", "Alte " + AE + "nderung.txt", true},
        {UE + "bersicht|" + AE + "nderung", AE + "nderun", false},
        // The ones that worked before keep working.
        {UE, UE, true},
        {"x(" + AE + "|" + UE + ")", "x" + UE, true},
        {UE + "|" + AE + "|x", AE, true},
    };
    for (const Case& c : cases) {
        // One expected value serves both settings: high bytes are not folded, and no row depends
        // on a letter differing in case.
        for (const bool ignoreCase : {false, true}) {
            SCOPED_TRACE(c.expression + " / " + c.text + (ignoreCase ? " ignoring case" : ""));
            EXPECT_EQ(Regex(c.expression, ignoreCase).matches(c.text), c.expected);
        }
    }
}

// Nesting is limited by memory only: a pasted text of many '(' gets its message, deep groups
// compile and match. (These once overflowed the call stack of the translator.)
TEST(Regex, DeepNestingIsNoProblem)
{
    // Deep enough that one level of recursion per parenthesis would be a danger to the call stack,
    // in compiling as well as in releasing a nested structure.
    const std::size_t depth = 25000;
    const std::string opens(depth, '(');
    const std::string closes(depth, ')');
    // Closes each group with a star, which gives "((a)*)*" for two levels.
    std::string starredCloses;
    for (std::size_t i = 0; i < depth; ++i) {
        starredCloses += ")*";
    }

    struct Case
    {
        const char* name;
        std::string expression;
        std::string message;  // empty when it compiles
        std::string text;
        bool expected;
    };

    // The error rows show which parenthesis is blamed. With opens only, the innermost is reported,
    // at 25000. With one open too many, the inner ones are all closed, so the one at position 1 is
    // left. Among the valid rows, "nested stars" matches "b" because every group may repeat zero
    // times, and "nested alternatives" finds "c" through the empty alternative.
    const Case cases[] = {
        {"opens only",
         opens,
         "Ungültiger regulärer Ausdruck \"" + opens + "\": '(' ohne schließende ')' an Position 25000",
         "",
         false},
        {"closes only",
         "a" + closes,
         "Ungültiger regulärer Ausdruck \"a" + closes + "\": ')' ohne öffnende '(' an Position 2",
         "",
         false},
        {"one open too many",
         "(" + opens + "a" + closes,
         "Ungültiger regulärer Ausdruck \"(" + opens + "a" + closes
             + "\": '(' ohne schließende ')' an Position 1",
         "",
         false},
        {"nested pairs", opens + "a" + closes, "", "xa", true},
        {"nested pairs miss", opens + "a" + closes, "", "x", false},
        {"nested stars", opens + "a" + starredCloses + "b", "", "b", true},
        {"nested alternatives", opens + "a|" + closes + "c", "", "xc", true},
        {"nested empty groups", opens + closes, "", "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Regex re(c.expression, false);
        // An empty message marks a row that compiles; `text` and `expected` count only for those.
        if (!c.message.empty()) {
            try {
                re.compile();
                ADD_FAILURE() << "compiled";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            continue;
        }
        ASSERT_FALSE(re.compileFailed());
        EXPECT_EQ(re.matches(c.text), c.expected);
    }
}

// A backtracking engine takes exponential time on these; they must simply return.
TEST(Regex, NestedRepetitionsOnLongTextsReturn)
{
    // The reference engine could not be used here: 100000 letters split into pieces of one and two
    // in exponentially many ways, and a backtracking matcher would try them all before giving up
    // on "(a|aa)+c".
    const std::string as(100000, 'a');

    struct Case
    {
        const char* expression;
        std::string text;
        bool expected;
    };

    // The first row is true although the text ends in 'b': the group may match nothing, and '$'
    // holds at the end. The other rows need a last letter that never occurs, so there is no early
    // success to hide a slow search.
    const Case cases[] = {
        {"(a*)*$", as + "b", true},
        {"(a*)*c$", as + "b", false},
        {"(a|aa)+c", as, false},
        {"(x+x+)+y", std::string(5000, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const Regex re(c.expression, false);
        EXPECT_EQ(re.matches(c.text), c.expected);
    }
}

// One Regex is set up by setters and one by the constructor, and neither gets a compile() call
// before the threads start. Both are then shared by reference among eight threads.
TEST(Regex, MatchesFromManyThreadsAtOnce)
{
    Regex bySetters;
    bySetters.setExpression("_k\\.ini$");
    bySetters.setIgnoreCase(true);
    const Regex byConstructor("(~$)|(_K\\.INI$)", true);

    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        // Every fourth of the 1000 names ends in "_K.ini", which makes 250. Both expressions
        // ignore case and match just those, hence 250 + 250 = 500 per thread.
        texts.push_back("folder/part" + std::to_string(i) + (i % 4 == 0 ? "_K.ini" : ".pdf"));
    }
    // Sized before the threads start and never resized, so each thread adds to an element of its
    // own. It must not become vector<bool>, whose neighbouring elements share storage.
    std::vector<int> counts(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (const std::string& text : texts) {
                counts[t] += (bySetters.matches(text) ? 1 : 0) + (byConstructor.matches(text) ? 1 : 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int count : counts) {
        EXPECT_EQ(count, 500);
    }
}

// Compiles one expression with both engines and compares them on every text. It returns void
// because ASSERT_EQ needs that, and since the assertion leaves only this function, callers have to
// ask HasFatalFailure() themselves.
void expectSameAsReference(const std::string& expression,
                           bool ignoreCase,
                           const std::vector<std::string>& texts)
{
    const auto reference = test::ReferenceRegex::parse(expression, ignoreCase);
    Regex re;
    re.setExpression(expression);
    re.setIgnoreCase(ignoreCase);
    bool compiled = true;
    try {
        re.compile();
    } catch (const Error&) {
        compiled = false;
    }
    // Only the verdict is compared here, not the message, since the reference gives no reason for
    // refusing. An expression that both refuse is agreement, and there is nothing to match.
    ASSERT_EQ(compiled, reference.has_value()) << "expression \"" << expression << "\"";
    if (!compiled) {
        return;
    }
    for (const std::string& text : texts) {
        ASSERT_EQ(re.matches(text), reference->matches(text))
            << "expression \"" << expression << "\" ignoreCase " << ignoreCase << " text \"" << text << "\"";
    }
}

// Metacharacters, a letter of each case, a digit, a blank and the backslash: every expression of up
// to three of them, compile result and matches compared with the reference engine.
TEST(RegexDifferential, AllShortExpressionsAgreeWithReference)
{
    // 19 symbols give 1 + 19 + 361 + 6859 = 7240 expressions, the empty one included, which both
    // engines must refuse. The texts come to 1 + 7 + 49 + 343 = 400, again with the empty one.
    const auto expressions = dsl::test::allStrings("aB7 \\.*?+{}[]()|^$-", 3);
    const auto texts = dsl::test::allStrings("aAB7 .-", 3);
    for (const std::string& expression : expressions) {
        expectSameAsReference(expression, /*ignoreCase=*/false, texts);
        // The second pass covers only the 381 expressions of up to two symbols, which keeps the
        // number of matches down.
        if (expression.size() <= 2) {
            expectSameAsReference(expression, /*ignoreCase=*/true, texts);
        }
        // One disagreement often recurs in thousands of related expressions, so stop at the first.
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Longer expressions drawn at random (fixed seed), with counts, classes and escapes.
TEST(RegexDifferential, RandomExpressionsAgreeWithReference)
{
    // Pieces are joined without regard to syntax. Many results are malformed, such as a lone "["
    // or "*" in front, and then test that both engines refuse them.
    const std::vector<std::string> pieces = {
        "a", "b", "A", "7", " ", ".", "*",  "?",   "+",   "{",   "}",   "{2}", "{1,}", "{0,2}", "[",   "]",
        "^", "$", "(", ")", "|", "-", "\\", "\\d", "\\w", "\\s", "\\b", "\\W", "\\.",  "[a-c]", "[^b]"};
    // mt19937 yields the same numbers everywhere, but the distributions below may map them
    // differently in another standard library, so a failing expression can be repeated only with
    // the same one.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pieceCount(1, 6);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Length 0 is drawn too, so the rule for the empty text is also compared.
    std::uniform_int_distribution<std::size_t> textLength(0, 8);
    const std::string textBytes = "abAB7 .-_";
    std::uniform_int_distribution<std::size_t> textByte(0, textBytes.size() - 1);
    std::uniform_int_distribution<int> coin(0, 1);
    for (int run = 0; run < 3000; ++run) {
        std::string expression;
        // The length is drawn once, in the initialiser; a draw in the condition would change the
        // limit on every round.
        for (std::size_t n = pieceCount(rng); n > 0; --n) {
            expression += pieces[pick(rng)];
        }
        std::vector<std::string> texts;
        for (int t = 0; t < 30; ++t) {
            std::string text;
            for (std::size_t n = textLength(rng); n > 0; --n) {
                text += textBytes[textByte(rng)];
            }
            texts.push_back(text);
        }
        expectSameAsReference(expression, coin(rng) == 1, texts);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Alternations whose alternatives begin with the same high bytes, drawn at random (fixed seed):
// literal bytes and their escapes, sets of one and of two high bytes, groups, anchors and
// repetitions, against texts of the same bytes.
TEST(RegexDifferential, RandomAlternationsOfHighBytesAgreeWithReference)
{
    // The same byte comes in several spellings, raw, as an escape and as a set of one, so
    // alternatives may share a beginning in meaning but not in writing. Bytes listed twice are
    // drawn twice as often.
    const std::vector<std::string> pieces = {
        "\xc3", "\xc3", "\xe4",  "\xe4",  "\x84",   "\x9c",       "\xff",
        "\x80", "a",    "\\xe4", "\\xC3", "[\xe4]", "[\xc3\xe4]", "[^\\x00-\\xfe]",
        ".",    "^",    "$",     "?",     "*",      "+",          "{2}"};
    // The 'a' stands in a literal of its own because it is a hex digit and would otherwise join
    // the escape before it.
    const std::string textBytes = "\xc3\xe4\x84\x9c\xff\x80"
                                  "a";
    std::mt19937 rng(20250316);
    std::uniform_int_distribution<std::size_t> alternatives(2, 4);
    std::uniform_int_distribution<std::size_t> pieceCount(1, 4);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> textLength(1, 6);
    std::uniform_int_distribution<std::size_t> textByte(0, textBytes.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int run = 0; run < 4000; ++run) {
        // Alternatives that share their first pieces most of the time, the case RE2 factors.
        std::vector<std::string> shared;
        for (std::size_t n = pieceCount(rng); n > 0; --n) {
            shared.push_back(pieces[pick(rng)]);
        }
        std::string expression = percent(rng) < 20 ? "^" : "";
        const bool grouped = percent(rng) < 30;
        if (grouped) {
            expression += "(";
        }
        for (std::size_t a = alternatives(rng); a > 0; --a) {
            // Four times in five an alternative takes the whole shared beginning, otherwise the
            // first half rounded down: of 3 pieces 1 is kept, of 1 piece none.
            std::size_t keep = percent(rng) < 80 ? shared.size() : shared.size() / 2;
            for (std::size_t k = 0; k < keep; ++k) {
                expression += shared[k];
            }
            // Adds 0 to 3 pieces. pieceCount never gives 0, so the unsigned subtraction cannot
            // wrap. With nothing added, two alternatives may be identical or one may be the
            // beginning of another.
            for (std::size_t n = pieceCount(rng) - 1; n > 0; --n) {
                expression += pieces[pick(rng)];
            }
            // `a` counts down to 1, so the last alternative gets no bar and no empty alternative
            // is added at the end.
            if (a > 1) {
                expression += '|';
            }
        }
        if (grouped) {
            // The letter after the group means that finding an alternative is not enough: the
            // match has to go on from the right end position.
            expression += percent(rng) < 50 ? ")" : ")a";
        }
        std::vector<std::string> texts;
        for (int t = 0; t < 30; ++t) {
            std::string text;
            for (std::size_t n = textLength(rng); n > 0; --n) {
                text += textBytes[textByte(rng)];
            }
            texts.push_back(text);
        }
        expectSameAsReference(expression, percent(rng) < 50, texts);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Other threads match with copies of their own (one shared engine made fifteen search threads
// slower than one); a copy must never outlive its expression, also when a new expression takes
// the old one's place in memory.
TEST(Regex, OtherThreadsMatchLikeTheCompilingThread)
{
    const std::vector<std::string> texts = {"lm317", "LM317", "a|b", "", "xyz", "l\nm"};
    // Each expression is compiled on a thread of its own; this thread, which lives through every
    // round, matches through its copies.
    for (int round = 0; round < 8; ++round) {
        const char* expression = round % 2 == 0 ? ".*l.*m.*" : "^x|b$";
        std::unique_ptr<Regex> re;
        // Filled only by the other thread and read after join(), which makes those writes visible
        // here; the same holds for `re`.
        std::vector<bool> there;
        std::thread compiling([&] {
            re = std::make_unique<Regex>(expression, /*ignoreCase=*/round % 4 < 2);
            for (const std::string& t : texts) {
                there.push_back(re->matches(t));
            }
        });
        compiling.join();
        std::vector<bool> here;
        for (const std::string& t : texts) {
            here.push_back(re->matches(t));
        }
        // The results of the compiling thread are the yardstick, so the test needs no table of
        // expected values and reports any difference between the two threads.
        EXPECT_EQ(here, there) << expression << " " << round;
        // Destroys the Regex before the next round creates one, which may then get the same
        // address with a different expression. A copy recognised by address alone would answer for
        // the old one.
        re.reset();
    }
}

}  // namespace
}  // namespace dsl
