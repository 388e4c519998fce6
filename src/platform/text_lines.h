#pragma once

// The line rules that every text file of the program is read by, filelist.txt and the INI files
// alike: the text ends at its first NUL (what follows is never read), and CR, LF and the pair
// CR LF end lines; a line end at the very end of the text starts no further line.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace dsl {

// The part of a file's text that is read: up to its first NUL.
inline std::string_view textBeforeNul(std::string_view whole)
{
    return whole.substr(0, whole.find('\0'));
}

// Calls f(begin, end) for each line of `text` from `start` on, `end` excluding the line end, in
// order. Both line-end bytes are looked for with memchr, much faster than a byte loop over text
// that is mostly not line ends; each search result is kept until the lines pass it, so a text
// of CR-only or LF-only lines is still scanned once, not once per line.
template <class F>
void forEachLine(std::string_view text, std::size_t start, F&& f)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    auto next = [&](char c, std::size_t from) {
        const void* hit = std::memchr(p + from, c, n - from);
        return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
    };
    std::size_t pos = start;
    std::size_t cr = pos < n ? next('\r', pos) : n;
    std::size_t lf = pos < n ? next('\n', pos) : n;
    while (pos < n) {
        if (cr < pos) {
            cr = next('\r', pos);
        }
        if (lf < pos) {
            lf = next('\n', pos);
        }
        const std::size_t end = cr < lf ? cr : lf;
        f(pos, end);
        pos = end;
        if (pos < n) {
            pos += (p[pos] == '\r' && pos + 1 < n && p[pos + 1] == '\n') ? std::size_t{2} : std::size_t{1};
        }
    }
}

}  // namespace dsl
