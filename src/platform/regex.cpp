#include "platform/regex.h"

#include "platform/error.h"
#include "platform/regex_syntax.h"

#include <re2/re2.h>

#include <atomic>
#include <mutex>

namespace dsl {
namespace {

// The outcome of one compile: the engine's program, or the message of the failure.
struct Compiled
{
    std::unique_ptr<RE2> re;
    std::string error;
};

std::unique_ptr<Compiled> compileExpression(const std::string& expression, bool ignoreCase)
{
    auto compiled = std::make_unique<Compiled>();
    std::string translated;
    try {
        translated = detail::translateToRe2(expression, ignoreCase);
    } catch (const Error& e) {
        compiled->error = e.what();
        return compiled;
    }
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // one byte is one character
    options.set_dot_nl(true);                            // '.' matches line breaks too
    options.set_never_capture(true);                     // only "does it match" is ever asked
    options.set_case_sensitive(true);                    // the translation folds ASCII itself
    options.set_log_errors(false);
    auto re = std::make_unique<RE2>(translated, options);
    if (!re->ok()) {
        // The syntax is ours and was checked; what RE2 can still refuse is size, e.g. nested
        // counted repetitions such as "((a{1000}){1000})".
        compiled->error = "Ungültiger regulärer Ausdruck \"" + expression
                          + "\": zu groß für die Suchmaschine (" + re->error() + ")";
        return compiled;
    }
    compiled->re = std::move(re);
    return compiled;
}

}  // namespace

// `state` is null until the first compile of the current expression and settings; after that it
// points at `owned` and never changes until a setter resets it. Readers load it without the lock,
// so matches() on a compiled Regex runs from many threads at once; the lock only orders the first
// compile done by matches() itself.
struct Regex::Impl
{
    std::mutex mutex;
    std::atomic<const Compiled*> state{nullptr};
    std::unique_ptr<Compiled> owned;

    void reset()
    {
        state.store(nullptr, std::memory_order_release);
        owned.reset();
    }

    const Compiled& get(const std::string& expression, bool ignoreCase)
    {
        if (const Compiled* current = state.load(std::memory_order_acquire)) {
            return *current;
        }
        const std::lock_guard lock(mutex);
        if (const Compiled* current = state.load(std::memory_order_relaxed)) {
            return *current;
        }
        owned = compileExpression(expression, ignoreCase);
        state.store(owned.get(), std::memory_order_release);
        return *owned;
    }
};

Regex::Regex()
    : m_impl(std::make_unique<Impl>())
{}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// Only a moved-from Regex is without one.
Regex::Impl& Regex::impl()
{
    if (!m_impl) {
        m_impl = std::make_unique<Impl>();
    }
    return *m_impl;
}

void Regex::setExpression(std::string expression)
{
    m_expression = std::move(expression);
    impl().reset();
}

void Regex::setIgnoreCase(bool ignoreCase)
{
    m_ignoreCase = ignoreCase;
    impl().reset();
}

void Regex::compile()
{
    const Compiled& compiled = impl().get(m_expression, m_ignoreCase);
    if (!compiled.re) {
        throw Error(compiled.error);
    }
}

void Regex::setUnusable(std::string message)
{
    Impl& state = impl();
    state.reset();
    state.owned = std::make_unique<Compiled>();
    state.owned->error = std::move(message);
    state.state.store(state.owned.get(), std::memory_order_release);
}

bool Regex::isCompiled() const
{
    if (!m_impl) {
        return false;
    }
    const Compiled* current = m_impl->state.load(std::memory_order_acquire);
    return current != nullptr && current->re != nullptr;
}

bool Regex::matches(std::string_view text) const
{
    std::unique_ptr<Compiled> local;
    if (!m_impl) {
        // Only a moved-from Regex gets here; it has nowhere to keep a compile.
        local = compileExpression(m_expression, m_ignoreCase);
    }
    const Compiled& compiled = local ? *local : m_impl->get(m_expression, m_ignoreCase);
    if (!compiled.re) {
        throw Error(compiled.error);
    }
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled.re);
}

}  // namespace dsl
