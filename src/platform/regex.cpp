#include "platform/regex.h"

#include "platform/error.h"

// Placeholder so the tree builds while the service is written.
namespace dsl {
struct Regex::Impl
{};

Regex::Regex() = default;
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

void Regex::setExpression(std::string expression)
{
    m_expression = std::move(expression);
}

void Regex::setIgnoreCase(bool ignoreCase)
{
    m_ignoreCase = ignoreCase;
}

void Regex::compile()
{
    throw Error("regex: not written yet");
}

bool Regex::isCompiled() const
{
    return false;
}

bool Regex::matches(std::string_view) const
{
    throw Error("regex: not written yet");
}
}  // namespace dsl
