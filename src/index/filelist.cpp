#include "index/filelist.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/text_lines.h"

#include <cstring>

// A list of a million lines is split in place, the text moving left over the line ends it
// drops, so loading it needs no second copy of the text.

namespace dsl {

namespace {

// Splits `text` in place by the line rules of every text file (text_lines.h). Afterwards the
// lines lie back to back at the start of `text`, line i ending at ends[i].
void splitLinesInPlace(std::string& text, std::vector<std::size_t>& ends)
{
    char* const p = text.data();
    std::size_t write = 0;
    forEachLine(textBeforeNul(text), 0, [&](std::size_t begin, std::size_t end) {
        const std::size_t length = end - begin;
        if (write != begin) {
            std::memmove(p + write, p + begin, length);
        }
        write += length;
        ends.push_back(write);
    });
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
    // What the program wrote it must read again, whatever the library's size: bounded by the
    // machine, not by the limit of the small files.
    std::optional<std::string> text = tryReadText(path, machineReadLimit());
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
        const std::size_t begin = content.size();
        list.appendPath(i, content);
        // A line break would split the path into two lines at the next start, and a NUL would end
        // the list there: refuse the save rather than write a list that does not read back.
        if (hasLineBreakOrNul(std::string_view(content).substr(begin))) {
            std::string shown = content.substr(begin);
            for (char& c : shown) {
                if (c == '\r' || c == '\n' || c == '\0') {
                    c = '?';
                }
            }
            throw Error(msgCannotCreate(path) + ": der Pfad \"" + shown
                        + "\" enthält einen Zeilenumbruch oder ein NUL-Zeichen");
        }
        content.append("\r\n");
    }
    writeFileAtomic(path, content, msgCannotCreate(path));
}

bool addToFileList(const std::string& listPath,
                   const std::string& path,
                   const PathList& fallback,
                   const std::function<bool(std::string_view line, std::string_view path)>& same)
{
    const FolderLock lock(listPath);
    recoverInterruptedWrite(listPath);
    PathList onDisk;
    const bool exists = isFile(listPath);
    if (exists) {
        loadFileList(listPath, onDisk);
    }
    const PathList& base = exists ? onDisk : fallback;
    std::string line;
    for (std::size_t i = 0; i < base.size(); ++i) {
        line.clear();
        base.appendPath(i, line);
        if (same(line, path)) {
            return false;
        }
    }
    if (!exists) {
        for (std::size_t i = 0; i < fallback.size(); ++i) {
            onDisk.push_back(fallback.path(i));
        }
    }
    onDisk.push_back(path);
    saveFileList(listPath, onDisk);
    return true;
}

}  // namespace dsl
