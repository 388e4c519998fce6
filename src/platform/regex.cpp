#include "platform/regex.h"

#include "platform/error.h"
#include "platform/regex_syntax.h"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace dsl {

namespace {

std::uint64_t nextCompileId()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

// The outcome of one compile: the engine's program, or the message of the failure.
struct Regex::Compiled
{
    std::unique_ptr<RE2> re;
    std::string error;
    // The thread that compiled it matches with `re`; others with copies of their own (see
    // engineFor), since one RE2 shared by the search's threads spends most of a scan on the lock
    // of its cache.
    std::thread::id owner = std::this_thread::get_id();
    std::uint64_t id = nextCompileId();  // tells this compile's copies from older ones
};

namespace {

// The RE2 this thread matches `compiled` with. A thread other than the compiling one keeps
// copies of the last few programs it used: a search's threads each test a million names against
// one or two patterns (the fuzzy pattern, the exclusion pattern), and through one shared RE2
// fifteen threads took twice as long as one.
const RE2& engineFor(const Regex::Compiled& compiled)
{
    if (compiled.owner == std::this_thread::get_id()) {
        return *compiled.re;
    }

    struct Copy
    {
        std::uint64_t id = 0;
        std::uint64_t used = 0;
        std::unique_ptr<RE2> re;
    };

    // The fuzzy patterns of a keystroke's two sources and the exclusion pattern, with room.
    constexpr std::size_t kCopies = 4;
    thread_local std::array<Copy, kCopies> copies;
    thread_local std::uint64_t clock = 0;
    ++clock;
    Copy* oldest = &copies[0];
    for (Copy& c : copies) {
        if (c.id == compiled.id) {
            c.used = clock;
            return *c.re;
        }
        if (c.used < oldest->used) {
            oldest = &c;
        }
    }
    oldest->re = std::make_unique<RE2>(compiled.re->pattern(), compiled.re->options());
    oldest->id = compiled.id;
    oldest->used = clock;
    return *oldest->re;
}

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
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), engineFor(*m_compiled));
}

}  // namespace dsl
