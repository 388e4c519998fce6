#pragma once

// The regular-expression service: our own parser of the pattern syntax the program and its users
// write, matching on RE2 (linear time, byte semantics).
//
// Syntax: '.' any byte (line breaks too); '*' greedy repetition; '?' after a repetition makes it
// lazy, after an item it makes the item optional; '+' and '{n}', '{n,}', '{n,m}' repetitions
// (counts up to 1000); '|'; '( )'; '[ ]' sets with '-' ranges ('^' first negates, ']' first is
// literal); '\' escapes the next character ("\d", "\w", "\s", their capitals and "\b", "\B" are
// ASCII classes and word boundaries, "\t", "\n", "\r", "\f", "\v", "\a", "\e", "\xHH" bytes); '^'
// and '$' match only at the start and end of the whole text. A compile fails on a repetition after
// a repetition ("a**", "a*+", "a*{2}"), a repetition with nothing repeatable before it, a '{' that
// forms no count, a reversed range ("z-a", "{3,1}"), '[' without ']', '(' or ')' without partner,
// a trailing '\', and an empty expression. Details in regex_syntax.cpp.
//
// Matching is linear in the text whatever the expression ("(a*)*$" included).

#include <memory>
#include <string>
#include <string_view>

namespace dsl {

class Regex
{
public:
    Regex();
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Both setters discard an earlier compile.
    void setExpression(std::string expression);

    const std::string& expression() const { return m_expression; }

    // Case-insensitive matching folds ASCII letters only. Takes effect at the next compile.
    void setIgnoreCase(bool ignoreCase);

    // Throws Error with the engine's message when the expression is not valid: what is wrong and
    // the 1-based byte position in the expression, e.g. `Ungültiger regulärer Ausdruck "a**":
    // Wiederholung nach einer Wiederholung an Position 3`. The failure is kept and raised again,
    // with the same message, by every later compile() and matches().
    void compile();

    // Makes the expression unusable: every later compile() and matches() throws Error(message),
    // until a setter gives it a new expression. For a pattern whose loading failed, so that its
    // users report that failure again rather than some other.
    void setUnusable(std::string message);

    // True after a successful compile of the current expression and case setting.
    bool isCompiled() const;

    // True when the expression matches anywhere in `text`. Compiles first if needed; throws the
    // compile error again for an expression that failed. Safe to call from several threads at once
    // on a Regex that is compiled (or failed) and not changed meanwhile.
    bool matches(std::string_view text) const;

private:
    struct Impl;
    Impl& impl();

    std::string m_expression;
    bool m_ignoreCase = false;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dsl
