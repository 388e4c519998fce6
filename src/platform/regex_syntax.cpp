#include "platform/regex_syntax.h"

#include "platform/error.h"
#include "platform/text.h"

#include <bitset>
#include <string_view>
#include <vector>

// A single left-to-right pass over the bytes of the expression that emits RE2 syntax as it goes.
//
//   alternation := sequence ('|' sequence)*
//   sequence    := (atom repetition?)*
//   repetition  := ('*' | '+' | '?' | '{n}' | '{n,}' | '{n,m}') '?'?
//   atom        := '(' alternation ')' | '[' set ']' | '.' | '^' | '$' | '\' char | any other byte
//
// Groups are the only nesting, so the pass keeps the positions of the open '(' on a stack of its
// own instead of recursing: a pasted text of 100 000 '(' costs memory, never the call stack.
//
// Every atom is emitted as one RE2 atom, so a repetition can simply be appended: a literal byte
// becomes itself (letters, digits, '_') or "\x{HH}", a set or class becomes an explicit list of
// byte ranges, '.' stays '.' (the engine is told that it matches line breaks), '^' becomes "\A" and
// '$' becomes "\z" (start and end of the whole text, never of a line), a group becomes "(?:...)".
// Spelling every byte out means nothing of RE2's own syntax ("(?i)", "\pL", "\Q") can leak through.
//
// A byte of 0x80 or above is written "(?:\x{HH}{1})". RE2 2022-06-01 (Debian 12) factors the
// common leading literal of alternatives ("\x{e4}b|\x{e4}c" becomes "\x{e4}(?:b|c)") but gives
// the factored literal the flags of UTF-8; the prefix it searches for first (also the fixed prefix
// after "\A") is then made of the UTF-8 bytes of U+00E4 (C3 A4), so a text holding the one byte E4
// never matches. "x{1}"
// is a repetition, not a literal, so RE2 never factors it that way (it factors it as a whole,
// keeping its flags), and it matches exactly what "x" matches. For bytes below 0x80 UTF-8 and
// Latin-1 agree, so their literals stay as they are.
//
// Choices where engines of this syntax differ (each is the common one):
// - '?' after an item makes it optional; '?' after a repetition makes that repetition lazy
//   ("a??" is a lazy optional). Laziness never changes whether a text matches.
// - '?' after '^', '$', "\b" or "\B" makes the anchor optional, so it always holds ("ini^?");
//   '*', '+' and a count after one are errors ("^*"), as is any repetition at the start or after
//   '(' or '|', where there is nothing to repeat.
// - Anything of '*', '+', '?' or a count that follows a complete repetition is an error: "a**",
//   "a*+", "a*{2}", "a*??".
// - '{' after an item begins a count, which must be complete: "{n}", "{n,}" or "{n,m}" with
//   n <= m; anything else fails ("a{x}", "x{,2}", "a{2", "a{2,1}"). After a repetition or an anchor
//   it fails as any repetition does ("a*{x}", "a{2}{3}", "^{x}"). Where no item precedes it (at
//   the start, after '(' or '|') it is the character '{': "{old}", "{2}", "({x})", "a|{x}". So in
//   a fuzzy pattern, where each query character follows ".*", a '{' always fails. A lone '}' and
//   a lone ']' are literal.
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

// "\x{hh}" for a byte value below 256.
std::string hexByte(unsigned c)
{
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out = "\\x{";
    out += kDigits[(c >> 4) & 0xFu];
    out += kDigits[c & 0xFu];
    out += '}';
    return out;
}

// One byte as an RE2 atom, matched case-sensitively; see the top of the file for the high bytes.
std::string byteAtom(unsigned char c)
{
    if (isAsciiLetter(c) || isAsciiDigit(c) || c == '_') {
        return {static_cast<char>(c)};
    }
    if (c >= 0x80) {
        return "(?:" + hexByte(c) + "{1})";
    }
    return hexByte(c);
}

std::string emitSet(const ByteSet& set)
{
    if (set.none()) {
        return "[^\\x{00}-\\x{ff}]";
    }
    if (set.count() == 1) {
        // RE2 turns a set of one byte into a literal; a high one must get the literal's spelling.
        std::size_t c = 0;
        while (!set.test(c)) {
            ++c;
        }
        return byteAtom(static_cast<unsigned char>(c));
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

// What may follow an atom.
enum class Follows {
    AnyRepetition,  // a byte, set, class or group
    OnlyOptional,   // '^', '$', "\b", "\B": a '?' makes them optional, nothing else repeats them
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
            throw Error(std::string(kNoExpressionMessage));
        }
        m_out.reserve(m_expr.size() + 16);
        // The positions of the '(' not closed yet, innermost last.
        std::vector<std::size_t> open;
        while (!atEnd()) {
            const char c = peek();
            if (c == '|') {
                ++m_pos;
                m_out += '|';
                continue;
            }
            if (c == '(') {
                open.push_back(m_pos);
                ++m_pos;
                m_out += "(?:";
                continue;
            }
            Follows follows = Follows::AnyRepetition;
            if (c == ')') {
                if (open.empty()) {
                    fail("')' ohne öffnende '('", m_pos);
                }
                open.pop_back();
                ++m_pos;
                m_out += ')';
            } else {
                follows = parseAtom();
            }
            parseRepetition(follows);
        }
        if (!open.empty()) {
            fail("'(' ohne schließende ')'", open.back());
        }
        return std::move(m_out);
    }

private:
    [[noreturn]] void fail(std::string_view what, std::size_t pos) const
    {
        throw Error(regexErrorMessage(m_expr, what, pos + 1));
    }

    bool atEnd() const { return m_pos >= m_expr.size(); }

    char peek() const { return m_expr[m_pos]; }

    // True when a repetition starts at `at`. A '{' there always begins one: it is a count and must
    // be complete ("{n}", "{n,}" or "{n,m}", checked when it is read), except where no item stands
    // before it, which parseAtom takes care of.
    bool repetitionAt(std::size_t at) const
    {
        if (at >= m_expr.size()) {
            return false;
        }
        const char c = m_expr[at];
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    // Reads the atom at m_pos (not '(', ')' or '|') and appends it.
    Follows parseAtom()
    {
        const std::size_t start = m_pos;
        const char c = peek();
        switch (c) {
        case '[':
            m_out += parseSet();
            return Follows::AnyRepetition;
        case '.':
            ++m_pos;
            m_out += '.';
            return Follows::AnyRepetition;
        case '^':
            ++m_pos;
            m_out += "\\A";
            return Follows::OnlyOptional;
        case '$':
            ++m_pos;
            m_out += "\\z";
            return Follows::OnlyOptional;
        case '\\':
            return parseEscape();
        default:
            // With no item before it, '{' counts nothing and is the character itself ("{old}").
            if (c != '{' && repetitionAt(start)) {
                fail("Wiederholung ohne wiederholbares Element davor", start);
            }
            ++m_pos;
            m_out += literal(static_cast<unsigned char>(c));
            return Follows::AnyRepetition;
        }
    }

    std::string literal(unsigned char c) const
    {
        if (m_ignoreCase && isAsciiLetter(c)) {
            const auto lower = static_cast<char>(c | 0x20);
            const auto upper = static_cast<char>(c & ~0x20);
            return std::string{'[', lower, upper, ']'};
        }
        return byteAtom(c);
    }

    // Reads the escape at m_pos (the '\') outside a set and appends it.
    Follows parseEscape()
    {
        const std::size_t start = m_pos;
        if (start + 1 >= m_expr.size()) {
            fail("'\\' am Ende des Ausdrucks", start);
        }
        const char e = m_expr[start + 1];
        if (isClassEscape(e)) {
            m_pos = start + 2;
            m_out += emitSet(classSet(e));
            return Follows::AnyRepetition;
        }
        if (e == 'b' || e == 'B') {
            m_pos = start + 2;
            m_out += e == 'b' ? "\\b" : "\\B";
            return Follows::OnlyOptional;
        }
        m_out += literal(parseEscapedByte());
        return Follows::AnyRepetition;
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
    void parseRepetition(Follows follows)
    {
        if (!repetitionAt(m_pos)) {
            return;
        }
        const char op = peek();
        if (follows == Follows::OnlyOptional && op != '?') {
            fail("Wiederholung ohne wiederholbares Element davor", m_pos);
        }
        if (op == '{') {
            m_out += parseCount();
        } else {
            m_out += op;
            ++m_pos;
        }
        if (!atEnd() && peek() == '?') {
            m_out += '?';
            ++m_pos;
        }
        if (repetitionAt(m_pos)) {
            fail("Wiederholung nach einer Wiederholung", m_pos);
        }
    }

    // Reads the count at m_pos (a '{') and returns it in RE2's spelling; fails unless it is a
    // complete "{n}", "{n,}" or "{n,m}" with n <= m.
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
            fail("'{' ohne vollständige Wiederholungszahl {n}, {n,} oder {n,m}", open);
        }
        ++m_pos;  // the '}'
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
    std::string m_out;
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
