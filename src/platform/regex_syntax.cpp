#include "platform/regex_syntax.h"

#include "platform/error.h"
#include "platform/text.h"

#include <bitset>
#include <cstdio>

// A recursive-descent parser over the bytes of the expression that emits RE2 syntax as it goes.
//
//   alternation := sequence ('|' sequence)*
//   sequence    := (atom repetition?)*
//   repetition  := ('*' | '+' | '?' | '{n}' | '{n,}' | '{n,m}') '?'?
//   atom        := '(' alternation ')' | '[' set ']' | '.' | '^' | '$' | '\' char | any other byte
//
// Every atom is emitted as one RE2 atom, so a repetition can simply be appended: a literal byte
// becomes itself (letters, digits, '_') or "\x{HH}", a set or class becomes an explicit list of
// byte ranges, '.' stays '.' (the engine is told that it matches line breaks), '^' becomes "\A" and
// '$' becomes "\z" (start and end of the whole text, never of a line), a group becomes "(?:...)".
// Spelling every byte out means nothing of RE2's own syntax ("(?i)", "\pL", "\Q") can leak through.
//
// Choices where engines of this syntax differ (each is the common one):
// - '?' after an item makes it optional; '?' after a repetition makes that repetition lazy
//   ("a??" is a lazy optional). Laziness never changes whether a text matches.
// - Anything of '*', '+', '?' or '{' that follows a complete repetition is an error: "a**",
//   "a*+", "a*{2}", "a*??". So is a repetition with nothing repeatable before it: at the start,
//   after '(' or '|', or after '^', '$', "\b", "\B".
// - '{' always begins a repetition and must form "{n}", "{n,}" or "{n,m}"; a lone '}' and a lone
//   ']' are literal.
// - In a set, '^' right after '[' negates it and a ']' right after "[" or "[^" is literal; '-'
//   between two characters forms a range, elsewhere (first, last, next to a class) it is literal;
//   '.', '*' and the other metacharacters are literal; '\' escapes as outside.
// - Escapes: "\d" "\w" "\s" and their capitals are the ASCII classes [0-9], [0-9A-Za-z_] and
//   [ \t\n\v\f\r]; "\b" and "\B" are the word boundary and its negation (a backspace in a set);
//   "\t" "\n" "\r" "\f" "\v" "\a" "\e" are the control characters and "\xHH" the byte HH; any other
//   escaped byte stands for itself.
// - Case-insensitive matching folds ASCII letters only, in literals and in sets (a negated set
//   folds before it is negated, so "[^a]" excludes 'A' too).

namespace dsl::detail {
namespace {

using ByteSet = std::bitset<256>;

constexpr std::size_t kByteCount = 256;

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

void addRange(ByteSet& set, unsigned char lo, unsigned char hi)
{
    for (unsigned c = lo; c <= hi; ++c) {
        set.set(c);
    }
}

ByteSet classSet(char name)
{
    ByteSet set;
    switch (name) {
    case 'd':
    case 'D':
        addRange(set, '0', '9');
        break;
    case 'w':
    case 'W':
        addRange(set, '0', '9');
        addRange(set, 'A', 'Z');
        addRange(set, 'a', 'z');
        set.set('_');
        break;
    default:  // 's', 'S'
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            set.set(static_cast<unsigned char>(c));
        }
        break;
    }
    if (name == 'D' || name == 'W' || name == 'S') {
        set.flip();
    }
    return set;
}

bool isClassEscape(char c)
{
    switch (c) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
        return true;
    default:
        return false;
    }
}

void foldAsciiCase(ByteSet& set)
{
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        const unsigned upper = c - 'a' + 'A';
        if (set.test(c) || set.test(upper)) {
            set.set(c);
            set.set(upper);
        }
    }
}

std::string hexByte(unsigned c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x{%02x}", c);
    return buffer;
}

std::string emitSet(const ByteSet& set)
{
    if (set.none()) {
        return "[^\\x{00}-\\x{ff}]";
    }
    std::string out = "[";
    std::size_t c = 0;
    while (c < kByteCount) {
        if (!set.test(c)) {
            ++c;
            continue;
        }
        std::size_t end = c;
        while (end + 1 < kByteCount && set.test(end + 1)) {
            ++end;
        }
        out += hexByte(static_cast<unsigned>(c));
        if (end > c) {
            out += '-';
            out += hexByte(static_cast<unsigned>(end));
        }
        c = end + 1;
    }
    out += ']';
    return out;
}

// One parsed atom: its RE2 text and whether a repetition may follow it.
struct Atom
{
    std::string re2;
    bool repeatable = true;
};

// One element of a set: a byte, or a class such as "\d" (which cannot end a range).
struct SetElement
{
    ByteSet bytes;
    unsigned char byte = 0;
    bool isClass = false;
};

class Translator
{
public:
    Translator(std::string_view expression, bool ignoreCase)
        : m_expr(expression)
        , m_ignoreCase(ignoreCase)
    {}

    std::string run()
    {
        if (m_expr.empty()) {
            throw Error("Ungültiger regulärer Ausdruck: kein Ausdruck angegeben");
        }
        std::string out = parseAlternation(/*depth=*/0);
        // parseSequence stops at a ')' only inside a group, so the whole text has been read here.
        return out;
    }

private:
    [[noreturn]] void fail(std::string_view what, std::size_t pos) const
    {
        throw Error(regexErrorMessage(m_expr, what, pos + 1));
    }

    bool atEnd() const { return m_pos >= m_expr.size(); }

    char peek() const { return m_expr[m_pos]; }

    static bool isRepetitionStart(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

    std::string parseAlternation(int depth)
    {
        std::string out = parseSequence(depth);
        while (!atEnd() && peek() == '|') {
            ++m_pos;
            out += '|';
            out += parseSequence(depth);
        }
        return out;
    }

    std::string parseSequence(int depth)
    {
        std::string out;
        while (!atEnd()) {
            const char c = peek();
            if (c == '|') {
                break;
            }
            if (c == ')') {
                if (depth == 0) {
                    fail("')' ohne öffnende '('", m_pos);
                }
                break;
            }
            Atom atom = parseAtom(depth);
            parseRepetition(atom);
            out += atom.re2;
        }
        return out;
    }

    Atom parseAtom(int depth)
    {
        const std::size_t start = m_pos;
        const char c = peek();
        switch (c) {
        case '(': {
            ++m_pos;
            std::string inner = parseAlternation(depth + 1);
            if (atEnd()) {
                fail("'(' ohne schließende ')'", start);
            }
            ++m_pos;  // the ')'
            return {"(?:" + inner + ")", true};
        }
        case '[':
            return {parseSet(), true};
        case '.':
            ++m_pos;
            return {".", true};
        case '^':
            ++m_pos;
            return {"\\A", false};
        case '$':
            ++m_pos;
            return {"\\z", false};
        case '\\':
            return parseEscape();
        case '*':
        case '+':
        case '?':
        case '{':
            fail("Wiederholung ohne wiederholbares Element davor", start);
        default:
            ++m_pos;
            return {literal(static_cast<unsigned char>(c)), true};
        }
    }

    std::string literal(unsigned char c) const
    {
        if (m_ignoreCase && isAsciiLetter(c)) {
            const auto lower = static_cast<char>(c | 0x20);
            const auto upper = static_cast<char>(c & ~0x20);
            return std::string{'[', lower, upper, ']'};
        }
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == '_') {
            return std::string(1, static_cast<char>(c));
        }
        return hexByte(c);
    }

    // Reads the escape at m_pos (the '\') outside a set.
    Atom parseEscape()
    {
        const std::size_t start = m_pos;
        if (start + 1 >= m_expr.size()) {
            fail("'\\' am Ende des Ausdrucks", start);
        }
        const char e = m_expr[start + 1];
        if (isClassEscape(e)) {
            m_pos = start + 2;
            return {emitSet(classSet(e)), true};
        }
        if (e == 'b' || e == 'B') {
            m_pos = start + 2;
            return {e == 'b' ? "\\b" : "\\B", false};
        }
        return {literal(parseEscapedByte()), true};
    }

    // Reads a byte escape at m_pos (the '\', with at least one byte after it) and moves past it.
    unsigned char parseEscapedByte()
    {
        const std::size_t start = m_pos;
        const char e = m_expr[start + 1];
        m_pos = start + 2;
        switch (e) {
        case 't':
            return '\t';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        case 'a':
            return '\a';
        case 'e':
            return 0x1b;
        case 'x': {
            const int high = start + 2 < m_expr.size() ? hexDigitValue(m_expr[start + 2]) : -1;
            const int low = start + 3 < m_expr.size() ? hexDigitValue(m_expr[start + 3]) : -1;
            if (high < 0 || low < 0) {
                fail("'\\x' ohne zwei Hexadezimalziffern", start);
            }
            m_pos = start + 4;
            return static_cast<unsigned char>(high * 16 + low);
        }
        default:
            return static_cast<unsigned char>(e);
        }
    }

    // Reads "[...]" at m_pos and returns it as an RE2 set of byte ranges.
    std::string parseSet()
    {
        const std::size_t open = m_pos;
        ++m_pos;
        bool negated = false;
        if (!atEnd() && peek() == '^') {
            negated = true;
            ++m_pos;
        }
        ByteSet set;
        bool first = true;
        for (;;) {
            if (atEnd()) {
                fail("'[' ohne schließende ']'", open);
            }
            if (peek() == ']' && !first) {
                ++m_pos;
                break;
            }
            first = false;
            const std::size_t loPos = m_pos;
            const SetElement lo = parseSetElement(open);
            const bool rangeFollows =
                m_pos + 1 < m_expr.size() && m_expr[m_pos] == '-' && m_expr[m_pos + 1] != ']';
            if (!rangeFollows) {
                set |= lo.bytes;
                continue;
            }
            ++m_pos;  // the '-'
            const SetElement hi = parseSetElement(open);
            if (lo.isClass || hi.isClass) {
                // A class cannot bound a range, so the '-' stands for itself.
                set |= lo.bytes;
                set.set('-');
                set |= hi.bytes;
            } else if (lo.byte > hi.byte) {
                fail("umgekehrter Bereich in '[ ]'", loPos);
            } else {
                addRange(set, lo.byte, hi.byte);
            }
        }
        if (m_ignoreCase) {
            foldAsciiCase(set);
        }
        if (negated) {
            set.flip();
        }
        return emitSet(set);
    }

    // Reads one byte or class of a set at m_pos (not at the end).
    SetElement parseSetElement(std::size_t open)
    {
        SetElement element;
        const char c = peek();
        if (c != '\\') {
            ++m_pos;
            element.byte = static_cast<unsigned char>(c);
            element.bytes.set(element.byte);
            return element;
        }
        if (m_pos + 1 >= m_expr.size()) {
            fail("'[' ohne schließende ']'", open);
        }
        const char e = m_expr[m_pos + 1];
        if (isClassEscape(e)) {
            m_pos += 2;
            element.bytes = classSet(e);
            element.isClass = true;
            return element;
        }
        if (e == 'b') {
            m_pos += 2;
            element.byte = '\b';
        } else {
            element.byte = parseEscapedByte();
        }
        element.bytes.set(element.byte);
        return element;
    }

    // Reads the repetition operators after an atom at m_pos, if any, and appends them.
    void parseRepetition(Atom& atom)
    {
        if (atEnd() || !isRepetitionStart(peek())) {
            return;
        }
        if (!atom.repeatable) {
            fail("Wiederholung ohne wiederholbares Element davor", m_pos);
        }
        const char op = peek();
        if (op == '{') {
            atom.re2 += parseCount();
        } else {
            atom.re2 += op;
            ++m_pos;
        }
        if (!atEnd() && peek() == '?') {
            atom.re2 += '?';
            ++m_pos;
        }
        if (!atEnd() && isRepetitionStart(peek())) {
            fail("Wiederholung nach einer Wiederholung", m_pos);
        }
    }

    // Reads "{n}", "{n,}" or "{n,m}" at m_pos and returns it in RE2's spelling.
    std::string parseCount()
    {
        const std::size_t open = m_pos;
        ++m_pos;
        const long lo = readNumber();
        long hi = lo;
        bool openEnded = false;
        if (lo >= 0 && !atEnd() && peek() == ',') {
            ++m_pos;
            if (!atEnd() && peek() == '}') {
                openEnded = true;
            } else {
                hi = readNumber();
            }
        }
        if (lo < 0 || hi < 0 || atEnd() || peek() != '}') {
            fail("'{' bildet keine Wiederholung {n}, {n,} oder {n,m}", open);
        }
        ++m_pos;
        if (lo > kMaxRepeatCount || hi > kMaxRepeatCount) {
            fail("Wiederholungszahl größer als " + std::to_string(kMaxRepeatCount), open);
        }
        if (!openEnded && lo > hi) {
            fail("umgekehrte Grenzen in '{ }'", open);
        }
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "{" + std::string&&.
        std::string count(1, '{');
        count += std::to_string(lo);
        if (openEnded) {
            count += ',';
        } else if (lo != hi) {
            count += ',';
            count += std::to_string(hi);
        }
        count += '}';
        return count;
    }

    // Reads decimal digits at m_pos; -1 when there are none. Large values are capped just above
    // the limit, so they cannot overflow and are still rejected.
    long readNumber()
    {
        long value = -1;
        while (!atEnd() && isAsciiDigit(static_cast<unsigned char>(peek()))) {
            const long digit = peek() - '0';
            value = value < 0 ? digit : value * 10 + digit;
            if (value > kMaxRepeatCount) {
                value = kMaxRepeatCount + 1;
            }
            ++m_pos;
        }
        return value;
    }

    std::string_view m_expr;
    bool m_ignoreCase;
    std::size_t m_pos = 0;
};

}  // namespace

std::string translateToRe2(std::string_view expression, bool ignoreCase)
{
    return Translator(expression, ignoreCase).run();
}

std::string regexErrorMessage(std::string_view expression, std::string_view what, std::size_t pos1)
{
    std::string message = "Ungültiger regulärer Ausdruck \"";
    message += expression;
    message += "\": ";
    message += what;
    message += " an Position ";
    message += std::to_string(pos1);
    return message;
}

}  // namespace dsl::detail
