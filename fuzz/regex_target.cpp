#include "fuzz_support.h"
#include "platform/error.h"
#include "platform/regex.h"
#include "platform/regex_reference.h"
#include "platform/text.h"
#include "search/fuzzy_pattern.h"

#include <optional>
#include <string>
#include <vector>

// Input: a flags byte (bit 0: case ignored), an expression, then texts. Every expression either
// compiles or fails with a German message that every later use raises again; one that compiles
// never matches the empty text, treats ASCII case alike when case is ignored, and agrees with the
// slow reference matcher on short inputs. The expression is also taken as a search query: its
// fuzzy pattern's plain path (a subsequence scan) must agree with the engine running the same
// pattern.

namespace dsl::fuzz {
namespace {

// The reference backtracks: short inputs only, so that one run stays in milliseconds.
constexpr std::size_t kReferenceExpression = 12;
constexpr std::size_t kReferenceText = 16;

std::optional<std::string> compileError(const Regex& re)
{
    try {
        re.compile();
        return std::nullopt;
    } catch (const Error& e) {
        return std::string(e.what());
    }
}

void checkFailed(const Regex& re,
                 const std::string& expression,
                 const std::string& message,
                 const std::vector<std::string>& texts)
{
    check(message.starts_with("Ungültiger regulärer Ausdruck"),
          "compile error without the German lead",
          quoted(message));
    check(re.compileFailed(), "compile threw, compileFailed() is false", quoted(expression));
    check(compileError(re) == message, "a second compile gives another message", quoted(message));
    for (const std::string& text : texts) {
        try {
            (void)re.matches(text);
            fail("matches() of a failed expression did not throw", quoted(expression));
        } catch (const Error& e) {
            check(e.what() == message, "matches() threw another message than compile()", quoted(e.what()));
        }
    }
}

void checkFuzzy(const std::string& query, const std::vector<std::string>& texts)
{
    const std::string q = toLowerAscii(query);
    if (q.empty()) {
        return;
    }
    const FuzzyPattern pattern(q);
    try {
        pattern.compile();
    } catch (const Error& e) {
        check(!pattern.isPlain(), "a plain query failed to compile", quoted(q));
        return;
    }
    check(!pattern.matches(""), "a fuzzy pattern matched the empty text", quoted(q));
    if (!pattern.isPlain()) {
        return;
    }
    std::string expression = ".*";
    for (const char c : q) {
        expression += c;
        expression += ".*";
    }
    const Regex engine(expression, false);
    if (const std::optional<std::string> error = compileError(engine)) {
        fail("the plain query's pattern does not compile", quoted(q) + " " + *error);
    }
    for (const std::string& text : texts) {
        const bool fast = pattern.matches(text);
        check(fast == isSubsequence(q, text),
              "plain match is no subsequence test",
              quoted(q) + " " + quoted(text));
        check(fast == engine.matches(text),
              "subsequence scan and engine disagree",
              quoted(q) + " in " + quoted(text));
    }
}

}  // namespace

int regexTarget(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const bool ignoreCase = (in.number() & 1) != 0;
    const std::string expression = in.field();
    std::vector<std::string> texts;
    while (!in.atEnd() && texts.size() < 8) {
        texts.push_back(in.field());
    }

    const Regex re(expression, ignoreCase);
    const std::optional<std::string> error = compileError(re);
    // Case changes what matches, never whether the expression is valid.
    const Regex other(expression, !ignoreCase);
    check(compileError(other).has_value() == error.has_value(),
          "validity depends on the case setting",
          quoted(expression));

    const std::optional<test::ReferenceRegex> reference =
        expression.size() <= kReferenceExpression ? test::ReferenceRegex::parse(expression, ignoreCase)
                                                  : std::nullopt;
    if (expression.size() <= kReferenceExpression) {
        check(reference.has_value() == !error.has_value(),
              "engine and reference disagree on validity",
              quoted(expression) + (error ? " " + *error : std::string(" compiles")));
    }

    if (error) {
        checkFailed(re, expression, *error, texts);
    } else {
        check(!re.compileFailed(), "compiled, compileFailed() is true", quoted(expression));
        check(!re.matches(""), "matched the empty text", quoted(expression));
        for (const std::string& text : texts) {
            const bool m = re.matches(text);
            if (ignoreCase) {
                check(m == re.matches(toLowerAscii(text)) && m == re.matches(toUpperAscii(text)),
                      "case ignored, yet ASCII case changes the match",
                      quoted(expression) + " " + quoted(text));
            }
            if (reference && text.size() <= kReferenceText) {
                check(m == reference->matches(text),
                      "engine and reference disagree on a match",
                      quoted(expression) + " in " + quoted(text) + (m ? " engine: yes" : " engine: no"));
            }
        }
    }

    checkFuzzy(expression, texts);
    return 0;
}

}  // namespace dsl::fuzz
