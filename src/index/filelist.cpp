#include "index/filelist.h"

#include "platform/error.h"
#include "platform/fs.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Line ends are found sixteen bytes at a time (SSE2, which every x86-64 processor has; a plain
// byte loop elsewhere). A list of a million lines is split in place, the text moving left over
// the line ends it drops, so loading it needs no second copy of the text.

namespace dsl {

namespace {

// Offset of the first CR or LF in p[from, n), n when there is none.
std::size_t findLineBreak(const char* p, std::size_t from, std::size_t n)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (hits != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
    }
#endif
    while (i < n && p[i] != '\r' && p[i] != '\n') {
        ++i;
    }
    return i;
}

// Splits `text` in place by the rules of filelist.txt: the text ends at its first NUL; CR, LF
// and CR LF end lines; a line end at the very end starts no further line. Afterwards the lines
// lie back to back at the start of `text`, line i ending at ends[i].
void splitLinesInPlace(std::string& text, std::vector<std::size_t>& ends)
{
    const std::size_t nul = text.find('\0');
    const std::size_t n = nul == std::string::npos ? text.size() : nul;
    char* const p = text.data();
    std::size_t read = 0;
    std::size_t write = 0;
    while (read < n) {
        const std::size_t end = findLineBreak(p, read, n);
        const std::size_t length = end - read;
        if (write != read) {
            std::memmove(p + write, p + read, length);
        }
        write += length;
        ends.push_back(write);
        read = end;
        if (read < n) {
            read += (p[read] == '\r' && read + 1 < n && p[read + 1] == '\n') ? 2 : 1;
        }
    }
}

}  // namespace

void parseFileList(std::string_view text, PathList& out)
{
    std::string bytes(text);
    std::vector<std::size_t> ends;
    splitLinesInPlace(bytes, ends);
    if (out.empty()) {
        out.assign(std::move(bytes), std::move(ends));
        return;
    }
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        out.push_back(std::string_view(bytes).substr(begin, end - begin));
        begin = end;
    }
}

void loadFileList(const std::string& path, PathList& out)
{
    std::optional<std::string> text = tryReadWholeFile(path);
    if (!text) {
        // Callers test for the file first; one that vanished or is a folder cannot be opened.
        throw Error(msgCannotOpen(path));
    }
    std::vector<std::size_t> ends;
    // Paths of a datasheet library are rarely shorter than 64 bytes on average: reserving that
    // many avoids regrowing while splitting without holding much unused room, and a list of
    // shorter lines regrows once.
    ends.reserve(text->size() / 64 + 1);
    splitLinesInPlace(*text, ends);
    PathList lines;
    lines.assign(std::move(*text), std::move(ends));
    out.swap(lines);
}

void saveFileList(const std::string& path, const PathList& list)
{
    std::string content;
    content.reserve(list.textBytes() + 2 * list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        list.appendPath(i, content);
        content.append("\r\n");
    }
    writeFileAtomic(path, content, msgCannotCreate(path));
}

}  // namespace dsl
