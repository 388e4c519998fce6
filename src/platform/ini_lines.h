#pragma once

// The line rules that the component INI loader (IniMemory) and the INI writer (IniProfile) share,
// so that what a save writes is what the next start reads: the text ends at its first NUL, a
// UTF-8 byte order mark before the first line is no part of it, CR, LF and CR LF end lines, and
// the loader's classification of a line.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace dsl::ini_lines {

// The part of a file's text that is read: up to its first NUL.
inline std::string_view readPart(std::string_view whole)
{
    return whole.substr(0, whole.find('\0'));
}

// Editors on Windows put it before the first line of a UTF-8 file.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Where the first line begins.
inline std::size_t firstLineStart(std::string_view text)
{
    return text.starts_with(kBom) ? kBom.size() : 0;
}

// Calls f(begin, end) for each line of `text` from `start` on, `end` excluding the line end. A
// line runs to the next LF or, before it, the next CR; CR LF ends one line. (memchr is much
// faster than a byte loop over text that is mostly not line ends.)
template <class F>
void forEachLine(std::string_view text, std::size_t start, F&& f)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t pos = start;
    while (pos < n) {
        const void* lf = std::memchr(p + pos, '\n', n - pos);
        std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
        if (const void* cr = std::memchr(p + pos, '\r', end - pos)) {
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
        }
        f(pos, end);
        pos = end;
        if (pos < n) {
            pos += (p[pos] == '\r' && pos + 1 < n && p[pos + 1] == '\n') ? std::size_t{2} : std::size_t{1};
        }
    }
}

// A line by the component INI loader's rules; nothing is trimmed.
struct ComponentLine
{
    enum Kind { Blank, Comment, Section, Entry };

    Kind kind;
    std::string_view name;  // Section: the name between the brackets
    std::size_t equals;     // Entry: offset of the first "=" in the line, npos without one
};

inline ComponentLine classifyComponentLine(std::string_view line)
{
    if (line.empty()) {
        return {ComponentLine::Blank, {}, std::string_view::npos};
    }
    if (line.front() == ';') {
        return {ComponentLine::Comment, {}, std::string_view::npos};
    }
    if (line.front() == '[' && line.size() >= 2 && line.back() == ']') {
        return {ComponentLine::Section, line.substr(1, line.size() - 2), std::string_view::npos};
    }
    return {ComponentLine::Entry, {}, line.find('=')};
}

}  // namespace dsl::ini_lines
