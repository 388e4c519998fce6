#pragma once

// The index of one library folder: everything the window owns for the whole run and the CLI
// builds the same way.

#include "index/db_eintrag.h"
#include "index/path_list.h"
#include "platform/ini_profile.h"
#include "platform/regex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class Collator;

// FileNames: the file-name part of FileList's lines, position for position, for the first
// size() lines. It is a view into FileList (no copy); lines appended to FileList after it was
// built (new INI paths from editing) get no file name until it is rebuilt.
class FileNameList
{
public:
    explicit FileNameList(const PathList& list)
        : m_list(&list)
    {}

    std::size_t size() const { return m_count; }

    std::string name(std::size_t i) const { return m_list->fileName(i); }

    void appendName(std::size_t i, std::string& out) const { m_list->appendFileName(i, out); }

    std::string_view lower(std::size_t i) const { return m_list->fileNameLower(i); }

    // FileNames := the file-name part of every current line of FileList.
    void rebuildFromList() { m_count = m_list->size(); }

    void clear() { m_count = 0; }

private:
    const PathList* m_list;
    std::size_t m_count = 0;
};

struct LibraryIndex
{
    LibraryIndex();
    LibraryIndex(const LibraryIndex&) = delete;
    LibraryIndex& operator=(const LibraryIndex&) = delete;

    std::string AppDir;        // the library folder, with trailing separator
    std::string FilelistPath;  // AppDir + "filelist.txt"
    PathList FileList;         // every file of the tree, then INI paths appended by editing
    FileNameList FileNames{FileList};
    // All component entries in load order, then those added by editing. Owning; records never
    // move, so result lines may point at them.
    std::vector<std::unique_ptr<TdbEintrag>> Entries;
    std::unique_ptr<IniProfile> Config;  // datasheet_config.ini; set up at start-up
    std::string ExcludePattern;
    // ExcludePattern as exclusionExpression compiles it; until then matches() raises.
    Regex ExcludeExpr;
    std::int32_t PinoutCount = 0;
    std::int32_t PdfCount = 0;

    // The collation for names and lines; Collator::user() unless a test passes its own.
    const Collator* collator;

    // Bumped by everything that changes FileList, FileNames or Entries after start-up (Refresh,
    // editing), so that what a search keeps between keystrokes is dropped.
    std::uint64_t changeCount = 0;

    void touch() { ++changeCount; }
};

// A copy of `index` for a change made beside it: the same folder, list, entries (copied records
// in the same order), exclusion and counts, its changeCount included, but no Config. The copy's
// ExcludeExpr is compiled anew from ExcludePattern when the original's was compiled; one that
// failed raises the same message. A pass over the whole index: tens of
// milliseconds at a million paths.
std::unique_ptr<LibraryIndex> copyIndex(const LibraryIndex& index);

// Throws Error("Die Datei %s liegt nicht im Ordner der Bibliothek %s; sie wird nicht geöffnet")
// when `path`, links resolved, lies outside the library folder `appDir`: an entry's "../" or a
// link in a shared library must not open the user's other files.
void requireInsideLibrary(const std::string& path, const std::string& appDir);

// The exclusion pattern's expression: case ignored (ASCII letters), and matched against each
// name in that name's encoding (Regex::setMatchByTextEncoding), as the search texts are.
Regex exclusionExpression(std::string pattern);

}  // namespace dsl
