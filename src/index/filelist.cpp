#include "index/filelist.h"

#include "platform/error.h"
#include "platform/fs.h"

#include <cstring>

// Lines are found with memchr, which scans many bytes per step: first the next LF, then a CR
// before it. A list of a million lines is split in place, the text moving left over the line
// ends it drops, so loading it needs no second copy of the text.

namespace dsl {

namespace {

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
    // Position of the next LF at or after `read`, n when there is none; kept across CR-only lines.
    std::size_t lf = 0;
    bool lfKnown = false;
    while (read < n) {
        if (!lfKnown || lf < read) {
            const void* hit = std::memchr(p + read, '\n', n - read);
            lf = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
            lfKnown = true;
        }
        const void* cr = std::memchr(p + read, '\r', lf - read);
        const std::size_t end =
            cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : lf;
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
    // A path line is rarely shorter than 40 bytes; reserving avoids regrowing while splitting.
    ends.reserve(text->size() / 40 + 1);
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
        content.append(list[i]);
        content.append("\r\n");
    }
    writeFileAtomic(path, content, msgCannotCreate(path));
}

}  // namespace dsl
