#include "search/fuzzy_pattern.h"

#include "platform/error.h"
#include "platform/regex.h"
#include "platform/regex_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace dsl {
namespace {

// The pattern the fuzzy pattern stands for, written out for the comparisons below.
std::string fuzzyExpression(std::string_view q)
{
    std::string expression = ".*";
    for (char c : q) {
        expression += c;
        expression += ".*";
    }
    return expression;
}

TEST(FuzzyPattern, PutsAnyRunBeforeBetweenAndAfterTheQueryBytes)
{
    EXPECT_EQ(fuzzyExpression("lm7"), ".*l.*m.*7.*");
    EXPECT_EQ(fuzzyExpression("[x]"), ".*[.*x.*].*");
    EXPECT_EQ(fuzzyExpression(" "), ".* .*");
    // The message of a pattern that does not compile shows the same text.
    try {
        FuzzyPattern("l(").compile();
        ADD_FAILURE() << "compiled";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Ungültiger regulärer Ausdruck \".*l.*(.*\": '(' ohne schließende ')' an Position 6");
    }
}

TEST(FuzzyPattern, PlainOnlyWithoutPatternCharacters)
{
    struct Case
    {
        const char* query;
        bool plain;
    };

    const Case cases[] = {
        {"lm7", true},
        {" ", true},
        {"a]b}-", true},
        {"a{", false},
        {"{2}", false},
        {"a.b", false},
        {"a\\", false},
        {"x?", false},
        {"(a)", false},
        {"a|b", false},
        {"^a", false},
        {"a$", false},
        {"[x]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(FuzzyPattern(c.query).isPlain(), c.plain);
    }
}

struct FailCase
{
    const char* query;
    const char* message;
};

TEST(FuzzyPattern, PatternCharactersThatBreakThePatternAreCompileErrors)
{
    const FailCase cases[] = {
        {"*", "Ungültiger regulärer Ausdruck \".**.*\": Wiederholung nach einer Wiederholung an Position 3"},
        {"lm+",
         "Ungültiger regulärer Ausdruck \".*l.*m.*+.*\": Wiederholung nach einer Wiederholung an Position 9"},
        {"[x", "Ungültiger regulärer Ausdruck \".*[.*x.*\": '[' ohne schließende ']' an Position 3"},
        {"lm)", "Ungültiger regulärer Ausdruck \".*l.*m.*).*\": ')' ohne öffnende '(' an Position 9"},
        {"(a", "Ungültiger regulärer Ausdruck \".*(.*a.*\": '(' ohne schließende ')' an Position 3"},
        // '{' always follows the ".*" of the pattern, a repetition.
        {"a{",
         "Ungültiger regulärer Ausdruck \".*a.*{.*\": Wiederholung nach einer Wiederholung an Position 6"},
        {"{2}",
         "Ungültiger regulärer Ausdruck \".*{.*2.*}.*\": Wiederholung nach einer Wiederholung an Position 3"},
        {"lm{",
         "Ungültiger regulärer Ausdruck \".*l.*m.*{.*\": Wiederholung nach einer Wiederholung an Position 9"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.query);
        FuzzyPattern pattern(c.query);
        try {
            pattern.compile();
            FAIL() << "compiled";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_THROW((void)pattern.matches("lm317"), Error);
    }
}

struct MatchCase
{
    const char* query;
    const char* text;
    bool expected;
};

TEST(FuzzyPattern, PatternCharactersThatCompileKeepTheirMeaning)
{
    const MatchCase cases[] = {
        // The set holds '.', '*' and 'x'.
        {"[x]", "a.b", true},
        {"[x]", "a*", true},
        {"[x]", "box", true},
        {"[x]", "abc", false},
        // '-' between "*" and "." ranges over * + , - .
        {"[-]", "a,b", true},
        {"[-]", "ab", false},
        // '?' only makes the ".*" before it lazy.
        {"lm?", "lm317", true},
        {"lm?", "l-m", true},
        {"lm?", "ml", false},
        {".", "a", true},
        {".", "", false},
        {".7", "lm7805", true},
        {".7", "x7", true},
        {".7", "7", false},
        {".7", "78", false},
        // '\' escapes the '.' after it: any number of '.', no condition.
        {"\\.", "a", true},
        {"\\.", "", false},
        {"a\\", "xa", true},
        {"a\\", "b", false},
        {"a|b", "b", true},
        {"a|b", "c", false},
        {"(a)", "xa", true},
        {"(a)", "b", false},
        {"^a", "ba", true},
        {"a$", "ab", true},
        // In a set, '{' is one of its characters.
        {"[{]", "a{", true},
        {"[{]", "ab", false},
        // A plain query matches by bytes: capitals and umlauts only as themselves.
        {"lm7", "LM7805", false},
        {"l\xc3\xa4", "xl-\xc3\xa4", true},
        {"l\xc3\xa4", "l\xc3\x84", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.text);
        FuzzyPattern pattern(c.query);
        pattern.compile();
        EXPECT_EQ(pattern.matches(c.text), c.expected);
    }
}

// The queries whose pattern RE2 lets match the empty text: the empty text is never a hit, every
// other text is.
// The Windows-1252 form of a typed text lacks the characters Windows-1252 cannot hold ("→"
// here); each matches nothing, and in a set adds nothing.
TEST(FuzzyPattern, ACharacterATextCannotHoldMatchesNothing)
{
    struct Case
    {
        const char* typed;  // for the reader: the query with "→" where it stood
        std::string q;
        std::vector<std::size_t> unheld;
        std::string text;
        bool matches;
    };

    const Case cases[] = {
        {"ab→", "ab", {2}, "ab", false},
        {"a→b", "ab", {1}, "axb", false},
        {"a.→", "a.", {2}, "abc", false},
        {"→|b", "|b", {0}, "b", true},
        {"→|b", "|b", {0}, "a", false},
        {"b|→", "b|", {2}, "xbx", true},
        {"[→x]", "[x]", {1}, "x", true},
        {"[→x]", "[x]", {1}, "y", false},
        {"[→x]", "[x]", {1}, "B", false},
        {"[→x]", "[x]", {1}, "\b", false},
        {"[x]→", "[x]", {3}, "x", false},
        {"a?→", "a?", {2}, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " on " + c.text);
        const FuzzyPattern pattern(c.q, c.unheld);
        pattern.compile();
        EXPECT_EQ(pattern.matches(c.text), c.matches);
    }
}

TEST(FuzzyPattern, NeverMatchesTheEmptyText)
{
    for (const char* q : {"?", "??", "^", "$", "|", "\\", "()", "a|", "(|)", ".?"}) {
        SCOPED_TRACE(q);
        const FuzzyPattern pattern(q);
        ASSERT_FALSE(pattern.isPlain());
        pattern.compile();
        EXPECT_FALSE(pattern.matches(""));
        EXPECT_TRUE(pattern.matches("x"));
    }
    const FuzzyPattern plain("a");
    EXPECT_FALSE(plain.matches(""));
}

// A pasted search text of many '(' gets the message of the innermost one; deep pairs compile.
TEST(FuzzyPattern, DeepNestingIsNoProblem)
{
    const FuzzyPattern opens(std::string(25000, '('));
    try {
        opens.compile();
        ADD_FAILURE() << "compiled";
    } catch (const Error& e) {
        const std::string message = e.what();
        const std::string end = "\": '(' ohne schließende ')' an Position 75000";
        ASSERT_GE(message.size(), end.size());
        EXPECT_EQ(message.substr(message.size() - end.size()), end);
    }
    const FuzzyPattern pairs(std::string(20000, '(') + std::string(20000, ')'));
    pairs.compile();
    EXPECT_TRUE(pairs.matches("x"));
    EXPECT_FALSE(pairs.matches(""));
}

TEST(IsSubsequence, FindsBytesInOrder)
{
    const MatchCase cases[] = {
        {"lm7", "lm7805", true},
        {"lm7", "xlm317", true},
        {"lm7", "ml7", false},
        {"aa", "a", false},
        {"aa", "aba", true},
        {"", "", true},
        {"a", "", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.text);
        EXPECT_EQ(isSubsequence(c.query, c.text), c.expected);
    }
    EXPECT_TRUE(isSubsequence(std::string("\0\xff", 2), std::string("a\0b\xff", 4)));
    EXPECT_FALSE(isSubsequence(std::string("\xff\0", 2), std::string("a\0b\xff", 4)));
}

// The straightforward rule the fast path replaces: walk the text once, taking each query byte
// when it comes.
bool naiveSubsequence(std::string_view q, std::string_view text)
{
    std::size_t k = 0;
    for (char c : text) {
        if (k < q.size() && c == q[k]) {
            ++k;
        }
    }
    return k == q.size();
}

// Compares, for one query, the fuzzy pattern (fast path or engine), the general regex service on
// the same expression, the reference engine (too slow for long plain queries on long texts, which
// `withReference` false leaves to the naive rule), and for plain queries the naive subsequence rule.
void expectAllAgree(const std::string& q, const std::vector<std::string>& texts, bool withReference = true)
{
    FuzzyPattern pattern(q);
    Regex regex;
    regex.setExpression(fuzzyExpression(q));
    std::optional<test::ReferenceRegex> reference;
    if (withReference) {
        reference = test::ReferenceRegex::parse(fuzzyExpression(q), /*ignoreCase=*/false);
    }

    bool patternCompiled = true;
    try {
        pattern.compile();
    } catch (const Error&) {
        patternCompiled = false;
    }
    bool regexCompiled = true;
    try {
        regex.compile();
    } catch (const Error&) {
        regexCompiled = false;
    }
    ASSERT_EQ(patternCompiled, regexCompiled) << "query \"" << q << "\"";
    if (withReference) {
        ASSERT_EQ(regexCompiled, reference.has_value()) << "query \"" << q << "\"";
    }
    if (pattern.isPlain()) {
        ASSERT_TRUE(patternCompiled) << "query \"" << q << "\"";
    }
    if (!patternCompiled) {
        return;
    }
    for (const std::string& text : texts) {
        const bool expected = reference ? reference->matches(text) : naiveSubsequence(q, text);
        ASSERT_EQ(pattern.matches(text), expected) << "query \"" << q << "\" text \"" << text << "\"";
        ASSERT_EQ(regex.matches(text), expected) << "query \"" << q << "\" text \"" << text << "\"";
        if (pattern.isPlain()) {
            ASSERT_EQ(naiveSubsequence(q, text), expected) << "query \"" << q << "\" text \"" << text << "\"";
        }
    }
}

// Every query of up to three bytes from a lower-case letter, a capital, a digit, a blank, the
// backslash and every metacharacter, against every text of up to three bytes made of a letter of
// each case and the bytes a set in the pattern can hold ('.', '*', and '-' inside the "*-." range).
TEST(FuzzyPatternDifferential, AllShortQueriesAgree)
{
    const auto queries = dsl::test::allStrings("aB7 \\.*?+{}[]()|^$-", 3);
    const auto texts = dsl::test::allStrings("aB.*-", 3);
    for (const std::string& q : queries) {
        if (q.empty()) {
            continue;  // the search never builds a pattern of nothing
        }
        expectAllAgree(q, texts);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Longer plain queries and texts over all kinds of bytes (NUL and high bytes included), with a
// fixed seed.
TEST(FuzzyPatternDifferential, RandomPlainQueriesAgree)
{
    std::mt19937 rng(4711);
    const std::string bytes = std::string("abclm7 _-]}\xe4\xc3\xff") + '\0';
    std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1);
    std::uniform_int_distribution<std::size_t> queryLength(1, 6);
    std::uniform_int_distribution<std::size_t> textLength(0, 30);
    for (int run = 0; run < 2000; ++run) {
        std::string q;
        for (std::size_t n = queryLength(rng); n > 0; --n) {
            q += bytes[pick(rng)];
        }
        std::vector<std::string> texts;
        for (int t = 0; t < 20; ++t) {
            std::string text;
            for (std::size_t n = textLength(rng); n > 0; --n) {
                text += bytes[pick(rng)];
            }
            texts.push_back(text);
        }
        ASSERT_TRUE(FuzzyPattern(q).isPlain());
        expectAllAgree(q, texts, /*withReference=*/false);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Longer queries with pattern characters, with a fixed seed.
TEST(FuzzyPatternDifferential, RandomQueriesWithPatternCharactersAgree)
{
    std::mt19937 rng(815);
    const std::string queryBytes = "ab7 .?[]()|^$-\\";
    const std::string textBytes = "ab7 .*-,x";
    std::uniform_int_distribution<std::size_t> pickQuery(0, queryBytes.size() - 1);
    std::uniform_int_distribution<std::size_t> pickText(0, textBytes.size() - 1);
    std::uniform_int_distribution<std::size_t> queryLength(4, 7);
    std::uniform_int_distribution<std::size_t> textLength(0, 8);
    for (int run = 0; run < 1000; ++run) {
        std::string q;
        for (std::size_t n = queryLength(rng); n > 0; --n) {
            q += queryBytes[pickQuery(rng)];
        }
        std::vector<std::string> texts;
        for (int t = 0; t < 20; ++t) {
            std::string text;
            for (std::size_t n = textLength(rng); n > 0; --n) {
                text += textBytes[pickText(rng)];
            }
            texts.push_back(text);
        }
        expectAllAgree(q, texts);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace dsl
