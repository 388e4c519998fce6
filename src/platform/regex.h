#pragma once

// The regular-expression service: our own parser of the pattern syntax the program and its users
// write, matching on RE2 (linear time, byte semantics).
//
// Syntax: '.' any byte (line breaks too); '*' greedy repetition; '?' after a repetition makes it
// lazy; '+' and '{n}', '{n,}', '{n,m}' repetitions; '|'; '( )'; '[ ]' sets with '-' ranges; '\'
// escapes the next character ("\d", "\w", "\s", their capitals and "\b" are classes); '^' and '$'
// match only at the start and end of the whole text.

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

    void setExpression(std::string expression);

    const std::string& expression() const { return m_expression; }

    // Case-insensitive matching (folds at least ASCII letters). Takes effect at the next compile.
    void setIgnoreCase(bool ignoreCase);

    // Throws Error with the engine's message (what is wrong and at which position) when the
    // expression is not valid; the failure is kept and raised again by every later matches().
    void compile();

    bool isCompiled() const;

    // True when the expression matches anywhere in `text`. Compiles first if needed; throws the
    // compile error again for an expression that failed.
    bool matches(std::string_view text) const;

private:
    struct Impl;
    std::string m_expression;
    bool m_ignoreCase = false;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dsl
