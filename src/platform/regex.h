#pragma once

// The regular-expression service: our own parser of the pattern syntax the program and its users
// write, matching on RE2 (linear time, byte semantics).
//
// Syntax: '.' any byte (line breaks too); '*' greedy repetition; '?' after a repetition makes it
// lazy, after an item it makes the item optional (after '^', '$', "\b" or "\B" too, which then
// always holds); '+' and '{n}', '{n,}', '{n,m}' repetitions (counts up to 1000); a '{' where no
// item precedes it (at the start, after '(' or '|') is the character '{'; '|'; '( )'; '[ ]' sets with '-'
// ranges ('^' first negates, ']' first is literal); '\' escapes the next character ("\d", "\w", "\s", their
// capitals and "\b", "\B" are ASCII classes and word boundaries, "\t", "\n", "\r", "\f", "\v", "\a", "\e",
// "\xHH" bytes); '^' and '$' match only at the start and end of the whole text. A compile fails on
// a repetition after a repetition ("a**", "a*+", "a*{2}", "a*{x}"), a repetition with nothing
// repeatable before it ("*a", "(+", "^*", "^{x}"), a '{' after an item that begins no complete
// count ("a{", "a{x}", "x{,2}"), a reversed range ("z-a", "a{3,1}"), a count above 1000, '[' without
// ']', '(' or ')' without partner, a trailing '\', and an empty expression. Details in
// regex_syntax.cpp.
//
// An expression never matches the empty text, whatever it is ("a|", "^", "()" included).
// Matching is linear in the text whatever the expression ("(a*)*$" included).

#include <memory>
#include <string>
#include <string_view>

namespace dsl {

// Compiled when it is given its expression or case setting, and fixed after that: every const
// member may be called from several threads at once.
class Regex
{
public:
    // Without an expression: it counts as failed, with the message of an empty expression.
    Regex() noexcept;
    // setExpression and setIgnoreCase in one step, compiling once.
    Regex(std::string expression, bool ignoreCase);
    ~Regex();
    // A moved-from Regex is as if default-constructed.
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;

    // Sets the expression and compiles it with the current case setting; a failure is kept (see
    // compile()), not thrown here.
    void setExpression(std::string expression);

    // Case-insensitive matching folds ASCII letters only. Compiles the expression again.
    void setIgnoreCase(bool ignoreCase);

    // With `byEncoding`, an expression holding bytes past ASCII is matched against each text in
    // that text's encoding, by the one rule: the expression is read by it (valid UTF-8, else
    // Windows-1252), a text that is valid UTF-8 is tested against its UTF-8 form and any other
    // text against its Windows-1252 form, so "Übersicht" excludes a name of either encoding. A
    // character that Windows-1252 cannot hold is compared in UTF-8 (the text converted to it).
    // An expression of ASCII bytes only matches as without it. Compiles the expression again;
    // compile errors name the expression as it was given.
    void setMatchByTextEncoding(bool byEncoding);

    // Throws Error with the engine's message when the expression is not valid: what is wrong and
    // the 1-based byte position in the expression, e.g. `Ungültiger regulärer Ausdruck "a**":
    // Wiederholung nach einer Wiederholung an Position 3`. The failure is kept and raised again,
    // with the same message, by every later compile() and matches().
    void compile() const;

    // True when the expression did not compile (or was made unusable): compile() and matches()
    // then throw.
    bool compileFailed() const noexcept;

    // Makes the expression unusable: every later compile() and matches() throws Error(message),
    // until a setter gives it a new expression. For a pattern whose loading failed, so that its
    // users report that failure again rather than some other.
    void setUnusable(std::string message);

    // True when the expression matches anywhere in `text`, which is never the case for an empty
    // text. Throws the compile error again for an expression that failed.
    bool matches(std::string_view text) const;

    // The compiled program; opaque outside the implementation.
    struct Compiled;

private:
    void rebuild();

    std::string m_expression;
    bool m_ignoreCase = false;
    bool m_byEncoding = false;
    std::unique_ptr<const Compiled> m_compiled;  // null: no expression given (or moved from)
};

}  // namespace dsl
