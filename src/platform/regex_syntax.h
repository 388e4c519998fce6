#pragma once

// The parser of our pattern syntax and its translation into an equivalent RE2 expression.

#include <string>
#include <string_view>

namespace dsl::detail {

// RE2 accepts no larger count in "{n}", "{n,}" or "{n,m}"; we reject it ourselves so the message
// says where.
constexpr int kMaxRepeatCount = 1000;

// The message of an empty expression (and of a Regex that was never given one).
constexpr std::string_view kNoExpressionMessage = "Ungültiger regulärer Ausdruck: kein Ausdruck angegeben";

// Checks `expression` against the syntax described in platform/regex.h and returns an RE2
// expression that matches exactly the same non-empty texts when compiled with Latin-1 encoding
// (one byte, one character) and case-sensitive; refusing the empty text is the caller's part.
// With `ignoreCase` the translation itself folds ASCII letters (and only those, like the rest of
// the core), so "k" never matches a Kelvin sign or "ä" an "Ä". Throws Error with a German message
// naming the fault and its 1-based position. Uses no recursion: any depth of nesting costs only
// heap.
std::string translateToRe2(std::string_view expression, bool ignoreCase);

// The message of a failed compile, e.g. `Ungültiger regulärer Ausdruck "a**": Wiederholung nach
// einer Wiederholung an Position 3`.
std::string regexErrorMessage(std::string_view expression, std::string_view what, std::size_t pos1);

}  // namespace dsl::detail
