#include "platform/regex.h"

#include "platform/error.h"
#include "platform/regex_syntax.h"
#include "platform/text.h"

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

// One program of a compile, with what tells its copies from those of other programs.
struct Program
{
    std::unique_ptr<RE2> re;
    std::uint64_t id = nextCompileId();
};

// How a text is matched when the expression is matched by the texts' encodings.
enum class OtherTexts {
    AsBytes,         // one program for every text (no such matching, or an ASCII expression)
    Windows1252,     // a text that is not valid UTF-8 is tested against `windows1252`
    ConvertedToUtf8  // ... converted to UTF-8 and tested against `re` (Windows-1252 lacks a character)
};

// The outcome of one compile: the engine's program, or the message of the failure.
struct Regex::Compiled
{
    // The program for texts in the expression's UTF-8 form (the expression as given, without
    // matching by encoding).
    Program main;
    // The program of the expression's Windows-1252 form, with OtherTexts::Windows1252 only.
    Program windows1252;
    OtherTexts others = OtherTexts::AsBytes;
    std::string error;
    // The thread that compiled it matches with its programs; others with copies of their own
    // (see engineFor), since one RE2 shared by the search's threads spends most of a scan on the
    // lock of its cache.
    std::thread::id owner = std::this_thread::get_id();
};

namespace {

// The RE2 this thread matches `compiled` with. A thread other than the compiling one keeps
// copies of the last few programs it used: a search's threads each test a million names against
// one or two patterns (the fuzzy pattern, the exclusion pattern), and through one shared RE2
// fifteen threads took twice as long as one.
const RE2& engineFor(const Program& program, std::thread::id owner)
{
    if (owner == std::this_thread::get_id()) {
        return *program.re;
    }

    struct Copy
    {
        std::uint64_t id = 0;
        std::uint64_t used = 0;
        std::unique_ptr<RE2> re;
    };

    // The fuzzy patterns of a keystroke's two sources and the exclusion pattern's two forms.
    constexpr std::size_t kCopies = 4;
    thread_local std::array<Copy, kCopies> copies;
    thread_local std::uint64_t clock = 0;
    ++clock;
    Copy* oldest = &copies[0];
    for (Copy& c : copies) {
        if (c.id == program.id) {
            c.used = clock;
            return *c.re;
        }
        if (c.used < oldest->used) {
            oldest = &c;
        }
    }
    oldest->re = std::make_unique<RE2>(program.re->pattern(), program.re->options());
    oldest->id = program.id;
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
    , m_byEncoding(other.m_byEncoding)
    , m_compiled(std::move(other.m_compiled))
{
    other.m_expression.clear();
    other.m_ignoreCase = false;
    other.m_byEncoding = false;
}

Regex& Regex::operator=(Regex&& other) noexcept
{
    if (this != &other) {
        m_expression = std::move(other.m_expression);
        m_ignoreCase = other.m_ignoreCase;
        m_byEncoding = other.m_byEncoding;
        m_compiled = std::move(other.m_compiled);
        other.m_expression.clear();
        other.m_ignoreCase = false;
        other.m_byEncoding = false;
    }
    return *this;
}

namespace {

// Compiles one form of the expression into `program`; the message of its failure otherwise.
// `shown` is the expression as the user gave it, for the message.
std::string compileForm(const std::string& form, bool ignoreCase, const std::string& shown, Program& program)
{
    std::string translated;
    try {
        translated = detail::translateToRe2(form, ignoreCase);
    } catch (const Error& e) {
        return e.what();
    }
    auto re = compileTranslation(translated);
    if (!re->ok()) {
        // The syntax is ours and was checked; what RE2 can still refuse is size, e.g. nested
        // counted repetitions such as "((a{1000}){1000})".
        return "Ungültiger regulärer Ausdruck \"" + shown + "\": zu groß für die Suchmaschine (" + re->error()
               + ")";
    }
    program.re = std::move(re);
    return {};
}

bool hasByteAboveAscii(std::string_view s)
{
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

}  // namespace

void Regex::rebuild()
{
    auto compiled = std::make_unique<Compiled>();
    if (!m_byEncoding || !hasByteAboveAscii(m_expression)) {
        compiled->error = compileForm(m_expression, m_ignoreCase, m_expression, compiled->main);
        m_compiled = std::move(compiled);
        return;
    }
    // The form as given is compiled first, so that its message (positions as the user counts
    // them) is the one kept; both forms have the same syntax, bytes past ASCII being literals.
    const bool givenInUtf8 = isValidUtf8(m_expression);
    const std::string utf8 = givenInUtf8 ? m_expression : textToUtf8(m_expression);
    const Windows1252Text windows1252 = textToWindows1252(m_expression);
    const bool bothForms = windows1252.unheld.empty();
    if (givenInUtf8) {
        compiled->error = compileForm(utf8, m_ignoreCase, m_expression, compiled->main);
        if (compiled->error.empty() && bothForms) {
            compiled->error =
                compileForm(windows1252.bytes, m_ignoreCase, m_expression, compiled->windows1252);
        }
    } else {
        compiled->error = compileForm(windows1252.bytes, m_ignoreCase, m_expression, compiled->windows1252);
        if (compiled->error.empty()) {
            compiled->error = compileForm(utf8, m_ignoreCase, m_expression, compiled->main);
        }
    }
    if (!compiled->error.empty()) {
        compiled->main.re.reset();
    }
    compiled->others = bothForms ? OtherTexts::Windows1252 : OtherTexts::ConvertedToUtf8;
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

void Regex::setMatchByTextEncoding(bool byEncoding)
{
    m_byEncoding = byEncoding;
    rebuild();
}

void Regex::compile() const
{
    if (!m_compiled) {
        throw Error(std::string(detail::kNoExpressionMessage));
    }
    if (!m_compiled->main.re) {
        throw Error(m_compiled->error);
    }
}

bool Regex::compileFailed() const noexcept
{
    return !m_compiled || !m_compiled->main.re;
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
    const Compiled& c = *m_compiled;
    if (c.others == OtherTexts::AsBytes || isValidUtf8(text)) {
        return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), engineFor(c.main, c.owner));
    }
    if (c.others == OtherTexts::Windows1252) {
        return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()),
                                 engineFor(c.windows1252, c.owner));
    }
    const std::string utf8 = textToUtf8(text);
    return RE2::PartialMatch(re2::StringPiece(utf8.data(), utf8.size()), engineFor(c.main, c.owner));
}

}  // namespace dsl
