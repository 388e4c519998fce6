/*
 * Parses a pattern by recursive descent into a tree of nodes and then runs the tree with
 * callbacks. The parser's methods share the cursor `i` and the flag `ok`: each consumes what it
 * understands, and once `ok` is false the loops stop and parse() drops the tree. In matching, each
 * node receives a text position and a `next` callback that stands for the rest of the pattern;
 * when `next` returns false, the node tries its next possibility, which is the whole of the
 * backtracking. Case folding and set negation are applied during matching, so the tree is the same
 * with and without `ignoreCase`.
 */
#pragma once

// A slow, obviously-written reference of the pattern syntax for differential tests: its own parser
// into a tree and a backtracking matcher that tries every start position. It knows nothing of
// RE2 or of the translation, so a disagreement points at a fault in one of the two. Exponential in
// the worst case: use it on short expressions and texts only.

#include <algorithm>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsl::test {

class ReferenceRegex
{
public:
    // Empty when the expression does not compile.
    static std::optional<ReferenceRegex> parse(std::string_view expression, bool ignoreCase)
    {
        // alternation() would accept this as one empty sequence, so the empty expression has to be
        // refused before parsing.
        if (expression.empty()) {
            return std::nullopt;
        }
        ReferenceRegex re;
        re.m_ignoreCase = ignoreCase;
        Parser parser{expression, 0, true};
        re.m_root = parser.alternation(0);
        // After a failure the tree may be incomplete, so it must not reach match().
        if (!parser.ok || parser.i != expression.size()) {
            return std::nullopt;
        }
        return re;
    }

    // Never true for the empty text.
    bool matches(std::string_view text) const
    {
        // Without this the loop below would still try position 0, where "a*" or "^$" succeeds on
        // an empty text.
        if (text.empty()) {
            return false;
        }
        // The position behind the last byte is a start too: "$" on "y" succeeds only at start 1.
        for (std::size_t start = 0; start <= text.size(); ++start) {
            // The outermost callback accepts whatever end position it gets, because a match need
            // not reach the end of the text.
            if (match(*m_root, text, start, [](std::size_t) {
                    return true;
                })) {
                return true;
            }
        }
        return false;
    }

private:
    enum class Kind { Bytes, Start, End, WordBoundary, NotWordBoundary, Concat, Alt, Repeat };

    // One struct serves all kinds; the fields a kind does not use keep their defaults. A null
    // child never enters the tree, because the parser stops before adding one.
    struct Node
    {
        Kind kind = Kind::Concat;
        std::bitset<256> bytes;  // Bytes: the bytes it matches, before case folding
        bool negated = false;    // Bytes: a negated set ("[^...]")
        int min = 0;             // Repeat
        int max = -1;            // Repeat, -1 for no limit
        // Concat holds its items in order, Alt its choices in order, Repeat exactly one child. An
        // empty Concat matches without consuming, which is how "a|" and "()" work.
        std::vector<std::unique_ptr<Node>> children;
    };

    using NodePtr = std::unique_ptr<Node>;
    using Next = std::function<bool(std::size_t)>;

    static bool isWord(unsigned char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    // Builds the set for the lower-case name and inverts it for the upper-case one: for 'D', '7'
    // gives digit true and upper true, so it is left out, while 'x' gives false and true and is
    // put in.
    static std::bitset<256> classBytes(char name)
    {
        std::bitset<256> set;
        for (unsigned c = 0; c < 256; ++c) {
            const bool digit = c >= '0' && c <= '9';
            const bool space = c == ' ' || (c >= 9 && c <= 13);
            const bool in = (name == 'd' || name == 'D')   ? digit
                            : (name == 'w' || name == 'W') ? isWord(static_cast<unsigned char>(c))
                                                           : space;
            const bool upper = name == 'D' || name == 'W' || name == 'S';
            set[c] = in != upper;
        }
        return set;
    }

    static NodePtr bytesNode(std::bitset<256> set, bool negated = false)
    {
        auto node = std::make_unique<Node>();
        node->kind = Kind::Bytes;
        node->bytes = set;
        node->negated = negated;
        return node;
    }

    static NodePtr simpleNode(Kind kind)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }

    // A cursor over the expression. A null result goes with `ok` false, so callers test `ok`
    // before they use a node.
    struct Parser
    {
        std::string_view s;
        std::size_t i;
        bool ok;

        bool more() const { return ok && i < s.size(); }

        // Gives an Alt node even for a single alternative. It stops at the end, at a failure, or
        // at the ')' of the enclosing group, which it leaves for atom() to consume.
        NodePtr alternation(int depth)
        {
            auto alt = simpleNode(Kind::Alt);
            alt->children.push_back(sequence(depth));
            while (more() && s[i] == '|') {
                ++i;
                alt->children.push_back(sequence(depth));
            }
            return alt;
        }

        NodePtr sequence(int depth)
        {
            auto seq = simpleNode(Kind::Concat);
            // A ')' ends the sequence only inside a group. At depth 0 it goes on to atom(), which
            // rejects it, so "ab)" fails instead of ending early.
            while (more() && s[i] != '|' && !(s[i] == ')' && depth > 0)) {
                bool repeatable = true;
                NodePtr atom = this->atom(depth, repeatable);
                // The atom may be null here, so leave before it is wrapped or stored.
                if (!ok) {
                    break;
                }
                seq->children.push_back(repetition(std::move(atom), repeatable));
            }
            return seq;
        }

        // Whether a repetition starts at s[at]: '*', '+', '?' or '{' (a '{' must then be a whole
        // count; only where no item precedes it is it a literal, which atom() decides).
        bool isRepeatAt(std::size_t at) const
        {
            return at < s.size() && (s[at] == '*' || s[at] == '+' || s[at] == '?' || s[at] == '{');
        }

        // `repeatable` false for an anchor, which takes '?' (then it is optional) and nothing else.
        NodePtr repetition(NodePtr atom, bool repeatable)
        {
            if (!ok || !isRepeatAt(i)) {
                return atom;
            }
            if (!repeatable && s[i] != '?') {
                ok = false;
                return atom;
            }
            // A new node has min 0 and max -1, so each branch below sets only what differs: '*'
            // gives 0 to no limit, '+' 1 to no limit, '?' 0 to 1.
            auto rep = simpleNode(Kind::Repeat);
            const char c = s[i++];
            if (c == '*') {
                rep->min = 0;
            } else if (c == '+') {
                rep->min = 1;
            } else if (c == '?') {
                rep->max = 1;
            } else if (!count(rep->min, rep->max)) {
                ok = false;
                return atom;
            }
            rep->children.push_back(std::move(atom));
            // This '?' has to be consumed before the check for a second repetition, or "a*?" would
            // be refused like "a**".
            if (more() && s[i] == '?') {
                ++i;  // lazy: no difference for "does it match"
            }
            if (ok && isRepeatAt(i)) {
                ok = false;
            }
            return rep;
        }

        // Reads decimal digits at the cursor; empty when there are none, as for the lower bound in
        // "{,2}".
        std::optional<int> number()
        {
            const std::size_t start = i;
            int value = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                // The cap keeps value * 10 + 9 within int however many digits follow, and it stays
                // far above the limit of 1000, so count() still refuses the number.
                value = std::min(value * 10 + (s[i] - '0'), 100000);
                ++i;
            }
            if (i == start) {
                return std::nullopt;
            }
            return value;
        }

        // Parses the rest of a count after its '{'. "{3}" gives 3 and 3, "{2,}" gives 2 and -1,
        // "{2,3}" gives 2 and 3; false when the form is incomplete or the bounds are not allowed.
        bool count(int& min, int& max)
        {
            const auto lo = number();
            if (!lo) {
                return false;
            }
            min = max = *lo;
            if (i < s.size() && s[i] == ',') {
                ++i;
                if (i < s.size() && s[i] == '}') {
                    max = -1;
                } else {
                    const auto hi = number();
                    if (!hi) {
                        return false;
                    }
                    max = *hi;
                }
            }
            if (i >= s.size() || s[i] != '}') {
                return false;
            }
            ++i;
            // A max of -1 passes the limit check by itself, but has to be exempt from the order
            // check, where "{2,}" would otherwise compare 2 <= -1.
            return min <= 1000 && max <= 1000 && (max < 0 || min <= max);
        }

        // A byte escape after '\' at s[i] (i is past the '\'); -1 when malformed.
        int escapedByte()
        {
            // The caller must have checked that a byte follows the backslash.
            const char e = s[i++];
            // The two strings run in parallel: the index of the letter in `names` is the index of
            // its byte in `values`.
            const std::string_view names = "tnrfvae";
            const std::string_view values = "\t\n\r\f\v\a\x1b";
            if (const auto k = names.find(e); k != std::string_view::npos) {
                return static_cast<unsigned char>(values[k]);
            }
            if (e != 'x') {
                // Any other byte stands for itself, so "\." is a dot and "\k" is 'k'.
                return static_cast<unsigned char>(e);
            }
            const std::string_view hex = "0123456789abcdef";
            int value = 0;
            for (int n = 0; n < 2; ++n) {
                if (i >= s.size()) {
                    return -1;
                }
                // Adding 32 turns 'A' to 'F' into lower case, so one digit table is enough. "\xE4"
                // gives 14, then 14 * 16 + 4 = 228.
                const char h = static_cast<char>(s[i] >= 'A' && s[i] <= 'F' ? s[i] + 32 : s[i]);
                const auto d = hex.find(h);
                if (d == std::string_view::npos) {
                    return -1;
                }
                value = value * 16 + static_cast<int>(d);
                ++i;
            }
            return value;
        }

        // Parses one item without its repetition. sequence() calls it only while a byte is left,
        // so s[i] is valid on entry. It clears `repeatable` for anchors and word boundaries.
        NodePtr atom(int depth, bool& repeatable)
        {
            const char c = s[i];
            if (c == '(') {
                ++i;
                NodePtr inner = alternation(depth + 1);
                if (!more() || s[i] != ')') {
                    ok = false;
                    return inner;
                }
                ++i;
                return inner;
            }
            // A '{' is let through because no item precedes it here; it falls to the literal case
            // below. So "{{2}" is the character '{' with a count of 2.
            if (c == ')' || (c != '{' && isRepeatAt(i))) {
                ok = false;
                return nullptr;
            }
            ++i;
            if (c == '.') {
                return bytesNode(std::bitset<256>().set());
            }
            if (c == '^' || c == '$') {
                repeatable = false;
                return simpleNode(c == '^' ? Kind::Start : Kind::End);
            }
            if (c == '[') {
                return set();
            }
            std::bitset<256> one;
            if (c != '\\') {
                one.set(static_cast<unsigned char>(c));
                return bytesNode(one);
            }
            if (i >= s.size()) {
                ok = false;
                return nullptr;
            }
            const char e = s[i];
            if (std::string_view("dDwWsS").find(e) != std::string_view::npos) {
                ++i;
                return bytesNode(classBytes(e));
            }
            if (e == 'b' || e == 'B') {
                ++i;
                repeatable = false;
                return simpleNode(e == 'b' ? Kind::WordBoundary : Kind::NotWordBoundary);
            }
            const int b = escapedByte();
            if (b < 0) {
                ok = false;
                return nullptr;
            }
            one.set(static_cast<std::size_t>(b));
            return bytesNode(one);
        }

        // One set element: a byte (>= 0) or a class (-1, with `cls` filled); -2 when the text ends.
        int setElement(std::bitset<256>& cls)
        {
            if (i >= s.size()) {
                return -2;
            }
            const char c = s[i++];
            if (c != '\\') {
                return static_cast<unsigned char>(c);
            }
            if (i >= s.size()) {
                return -2;
            }
            const char e = s[i];
            if (std::string_view("dDwWsS").find(e) != std::string_view::npos) {
                ++i;
                cls = classBytes(e);
                return -1;
            }
            if (e == 'b') {
                ++i;
                return '\b';
            }
            const int b = escapedByte();
            // -3 keeps a malformed escape apart from -1, which the caller would take for a class.
            return b < 0 ? -3 : b;
        }

        // Parses a set whose '[' is already consumed, up to and including its ']'.
        NodePtr set()
        {
            bool negated = false;
            if (i < s.size() && s[i] == '^') {
                negated = true;
                ++i;
            }
            std::bitset<256> bytes;
            bool first = true;
            for (;;) {
                if (i >= s.size()) {
                    ok = false;
                    return nullptr;
                }
                // A ']' in first place is an ordinary member, also after '^': "[]a]" holds ']' and
                // 'a', and "[]" alone is unclosed.
                if (s[i] == ']' && !first) {
                    ++i;
                    break;
                }
                first = false;
                std::bitset<256> loClass;
                const int lo = setElement(loClass);
                if (lo < -1) {
                    ok = false;
                    return nullptr;
                }
                // A '-' right before ']' is no range, so "[a-]" holds 'a' and '-'. A leading '-'
                // never gets here, since setElement() has already taken it as a member.
                if (i + 1 < s.size() && s[i] == '-' && s[i + 1] != ']') {
                    ++i;
                    std::bitset<256> hiClass;
                    const int hi = setElement(hiClass);
                    if (hi < -1) {
                        ok = false;
                        return nullptr;
                    }
                    // A class cannot bound a range, so the '-' becomes a member of its own:
                    // "[\d-z]" holds the digits, '-' and 'z', but not 'm'.
                    if (lo == -1 || hi == -1) {
                        bytes |= loClass | hiClass;
                        bytes.set('-');
                        if (lo >= 0) {
                            bytes.set(static_cast<std::size_t>(lo));
                        }
                        if (hi >= 0) {
                            bytes.set(static_cast<std::size_t>(hi));
                        }
                        continue;
                    }
                    if (lo > hi) {
                        ok = false;
                        return nullptr;
                    }
                    for (int b = lo; b <= hi; ++b) {
                        bytes.set(static_cast<std::size_t>(b));
                    }
                    continue;
                }
                if (lo == -1) {
                    bytes |= loClass;
                } else {
                    bytes.set(static_cast<std::size_t>(lo));
                }
            }
            return bytesNode(bytes, negated);
        }
    };

    bool byteMatches(const Node& node, unsigned char c) const
    {
        bool in = node.bytes.test(c);
        // Flipping bit 0x20 gives the other case of an ASCII letter. The negation comes after
        // this, so "[^a]" ignoring case rejects 'A' as well.
        if (m_ignoreCase && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            in = in || node.bytes.test(c ^ 0x20u);
        }
        return in != node.negated;
    }

    // True when the node matches at `i` and `next` then accepts the position behind it. A node
    // with several ways calls `next` once per way until one succeeds.
    bool match(const Node& node, std::string_view text, std::size_t i, const Next& next) const
    {
        switch (node.kind) {
        case Kind::Bytes:
            return i < text.size() && byteMatches(node, static_cast<unsigned char>(text[i])) && next(i + 1);
        case Kind::Start:
            return i == 0 && next(i);
        case Kind::End:
            return i == text.size() && next(i);
        case Kind::WordBoundary:
        case Kind::NotWordBoundary: {
            // Outside the text counts as no word character, so "\bcat\b" matches "cat" at both
            // ends.
            const bool before = i > 0 && isWord(static_cast<unsigned char>(text[i - 1]));
            const bool after = i < text.size() && isWord(static_cast<unsigned char>(text[i]));
            return ((before != after) == (node.kind == Kind::WordBoundary)) && next(i);
        }
        case Kind::Concat:
            return matchSequence(node, 0, text, i, next);
        case Kind::Alt:
            // The rest of the pattern is tried per alternative: for "(a|ab)c" on "abc", 'a'
            // matches but 'c' then fails at 'b', and only "ab" leads to success.
            for (const auto& child : node.children) {
                if (match(*child, text, i, next)) {
                    return true;
                }
            }
            return false;
        case Kind::Repeat:
            return matchRepeat(node, 0, text, i, next);
        }
        return false;
    }

    // Matches child `k` and passes the children after it as its callback. The lambda refers to
    // this call's variables, which is valid because it runs only before this call returns.
    bool matchSequence(
        const Node& node, std::size_t k, std::string_view text, std::size_t i, const Next& next) const
    {
        if (k == node.children.size()) {
            return next(i);
        }
        return match(*node.children[k], text, i, [&](std::size_t j) {
            return matchSequence(node, k + 1, text, j, next);
        });
    }

    // Tries one more iteration, then stopping; an iteration that matched nothing ends the loop
    // once the minimum is reached, so "(a*)*" terminates.
    bool matchRepeat(const Node& node, int done, std::string_view text, std::size_t i, const Next& next) const
    {
        if (node.max < 0 || done < node.max) {
            const bool more = match(*node.children[0], text, i, [&](std::size_t j) {
                // Empty iterations are still allowed below the minimum, so "(a|){3}" can reach its
                // count on a text with no 'a'.
                if (j == i && done >= node.min) {
                    return false;
                }
                return matchRepeat(node, done + 1, text, j, next);
            });
            if (more) {
                return true;
            }
        }
        return done >= node.min && next(i);
    }

    NodePtr m_root;
    bool m_ignoreCase = false;
};

// Every string over `alphabet` up to `maxLength` bytes, shortest first, for exhaustive tests.
inline std::vector<std::string> allStrings(std::string_view alphabet, std::size_t maxLength)
{
    std::vector<std::string> out{""};
    // [from, to) are the strings of the previous length. For "ab" and length 2, "a" and "b" are
    // extended to "aa", "ab", "ba", "bb".
    std::size_t from = 0;
    for (std::size_t length = 1; length <= maxLength; ++length) {
        const std::size_t to = out.size();
        for (std::size_t i = from; i < to; ++i) {
            for (char c : alphabet) {
                out.push_back(out[i] + c);
            }
        }
        from = to;
    }
    return out;
}

}  // namespace dsl::test
