#include "platform/regex.h"

#include "platform/error.h"
#include "platform/regex_syntax.h"

#include <re2/re2.h>

namespace dsl {

// The outcome of one compile: the engine's program, or the message of the failure.
struct Regex::Compiled
{
    std::unique_ptr<RE2> re;
    std::string error;
};

namespace {

std::unique_ptr<RE2> compileTranslation(const std::string& translated)
{
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // one byte is one character
    options.set_dot_nl(true);                            // '.' matches line breaks too
    options.set_never_capture(true);                     // only "does it match" is ever asked
    options.set_case_sensitive(true);                    // the translation folds ASCII itself
    options.set_log_errors(false);
    return std::make_unique<RE2>(translated, options);
}

}  // namespace

Regex::Regex() noexcept = default;

Regex::Regex(std::string expression, bool ignoreCase)
    : m_expression(std::move(expression))
    , m_ignoreCase(ignoreCase)
{
    rebuild();
}

Regex::~Regex() = default;

Regex::Regex(Regex&& other) noexcept
    : m_expression(std::move(other.m_expression))
    , m_ignoreCase(other.m_ignoreCase)
    , m_compiled(std::move(other.m_compiled))
{
    other.m_expression.clear();
    other.m_ignoreCase = false;
}

Regex& Regex::operator=(Regex&& other) noexcept
{
    if (this != &other) {
        m_expression = std::move(other.m_expression);
        m_ignoreCase = other.m_ignoreCase;
        m_compiled = std::move(other.m_compiled);
        other.m_expression.clear();
        other.m_ignoreCase = false;
    }
    return *this;
}

void Regex::rebuild()
{
    auto compiled = std::make_unique<Compiled>();
    std::string translated;
    try {
        translated = detail::translateToRe2(m_expression, m_ignoreCase);
    } catch (const Error& e) {
        compiled->error = e.what();
        m_compiled = std::move(compiled);
        return;
    }
    auto re = compileTranslation(translated);
    if (re->ok()) {
        compiled->re = std::move(re);
    } else {
        // The syntax is ours and was checked; what RE2 can still refuse is size, e.g. nested
        // counted repetitions such as "((a{1000}){1000})".
        compiled->error = "Ungültiger regulärer Ausdruck \"" + m_expression
                          + "\": zu groß für die Suchmaschine (" + re->error() + ")";
    }
    m_compiled = std::move(compiled);
}

void Regex::setExpression(std::string expression)
{
    m_expression = std::move(expression);
    rebuild();
}

void Regex::setIgnoreCase(bool ignoreCase)
{
    m_ignoreCase = ignoreCase;
    rebuild();
}

void Regex::compile() const
{
    if (!m_compiled) {
        throw Error(std::string(detail::kNoExpressionMessage));
    }
    if (!m_compiled->re) {
        throw Error(m_compiled->error);
    }
}

bool Regex::compileFailed() const noexcept
{
    return !m_compiled || !m_compiled->re;
}

void Regex::setUnusable(std::string message)
{
    auto compiled = std::make_unique<Compiled>();
    compiled->error = std::move(message);
    m_compiled = std::move(compiled);
}

bool Regex::matches(std::string_view text) const
{
    compile();
    // RE2 finds the empty match in an empty text for "a|", "^", "()" and the like; the service
    // promises that no expression matches there.
    if (text.empty()) {
        return false;
    }
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *m_compiled->re);
}

}  // namespace dsl
