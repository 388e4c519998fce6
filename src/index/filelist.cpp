#include "index/filelist.h"

#include "platform/error.h"
#include "platform/fs.h"

#include <cstring>

namespace dsl {

void parseFileList(std::string_view text, PathList& out)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t e = i;
        while (e < n && text[e] != '\r' && text[e] != '\n') {
            ++e;
        }
        out.push_back(text.substr(i, e - i));
        if (e < n && text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') {
            i = e + 2;
        } else {
            i = e + 1;
        }
    }
}

void loadFileList(const std::string& path, PathList& out)
{
    const std::optional<std::string> text = tryReadWholeFile(path);
    if (!text) {
        // Callers test for the file first; one that vanished or is a folder cannot be opened.
        throw Error(msgCannotOpen(path));
    }
    PathList lines;
    // A path line is about 80 bytes; reserving avoids regrowing the pools while reading.
    lines.reserve(text->size() / 64 + 1, text->size());
    parseFileList(*text, lines);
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
