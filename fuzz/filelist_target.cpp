#include "fuzz_support.h"
#include "index/filelist.h"
#include "index/path_list.h"
#include "platform/error.h"
#include "platform/text.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Input: the old content of filelist.txt (or, with the choice's bit 0, no file), a text parsed as
// a file list, then names. The list keeps every name with its lowered and file-name forms; a
// parsed text gives lines that save and load back unchanged; a save of the names either writes
// exactly one CR LF ended line per name and loads back as the same list, or, for a name that
// holds CR, LF or NUL (which no line can carry), refuses with its German message and leaves
// the old file byte for byte. A name must never come back split into two lines.

namespace dsl::fuzz {
namespace {

constexpr std::size_t kMaxNames = 32;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkList(const PathList& list, const std::vector<std::string>& names)
{
    check(list.size() == names.size(), "the list lost or gained lines");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        check(list.path(i) == n, "a path changed in the list", quoted(n) + " is " + quoted(list.path(i)));
        check(list.lower(i) == toLowerAscii(n), "the lowered twin is off", quoted(n));
        check(list.fileName(i) == fileNamePart(n), "the file name is off", quoted(n));
        check(list.fileNameLower(i) == toLowerAscii(fileNamePart(n)),
              "the lowered file name is off",
              quoted(n));
    }
}

PathList listOf(const std::vector<std::string>& names)
{
    PathList list;
    for (const std::string& n : names) {
        list.push_back(n);
    }
    return list;
}

void checkSave(const std::string& path,
               const std::vector<std::string>& names,
               bool fileExists,
               const std::string& old)
{
    bool unsavable = false;
    std::string expected;
    for (const std::string& n : names) {
        unsavable = unsavable || hasLineBreakOrNul(n);
        expected += n;
        expected += "\r\n";
    }
    try {
        saveFileList(path, listOf(names));
    } catch (const Error& e) {
        const std::string message = e.what();
        check(unsavable, "a list that could be saved was refused", message);
        check(message.starts_with("Datei " + path + " kann nicht erstellt werden"),
              "a refused save without its German message",
              quoted(message));
        check(fileExists ? readFile(path) == old : !std::ifstream(path).good(),
              "a refused save touched the file");
        return;
    }
    check(!unsavable, "a name with a line break or NUL was saved as it is");
    check(readFile(path) == expected, "the saved file is not one CR LF line per name");
    PathList back;
    loadFileList(path, back);
    checkList(back, names);
}

}  // namespace

int filelistTarget(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const bool fileExists = (in.number() & 1) == 0;
    const std::string old = in.field();
    const std::string text = in.field();
    std::vector<std::string> names;
    while (!in.atEnd() && names.size() < kMaxNames) {
        names.push_back(in.field());
    }

    const std::string path = scratchFolder() + "filelist.txt";
    std::remove(path.c_str());
    if (fileExists) {
        std::ofstream(path, std::ios::binary) << old;
    }

    checkList(listOf(names), names);

    // A parsed text's lines hold no line end or NUL, so they always save and load back.
    PathList parsed;
    parseFileList(text, parsed);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        lines.push_back(parsed.path(i));
    }
    checkList(parsed, lines);
    for (const std::string& line : lines) {
        check(!hasLineBreakOrNul(line), "a parsed line holds a line end or NUL", quoted(line));
    }
    PathList appended = listOf(names);
    parseFileList(text, appended);
    std::vector<std::string> both = names;
    both.insert(both.end(), lines.begin(), lines.end());
    checkList(appended, both);

    checkSave(path, lines, fileExists, old);
    if (fileExists) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    } else {
        std::remove(path.c_str());
    }
    checkSave(path, names, fileExists, old);
    return 0;
}

}  // namespace dsl::fuzz
