#pragma once

// filelist.txt: one path per line, every line ended by CR LF.

#include "index/path_list.h"

#include <functional>
#include <string>
#include <string_view>

namespace dsl {

inline constexpr const char* kFilelistName = "filelist.txt";

// Splits `text` into lines (cut at the first NUL; CR, LF and CR LF end lines; no line after a
// final line end); every line, an empty one too, is appended untrimmed.
void parseFileList(std::string_view text, PathList& out);

// Replaces `out` by the lines of the file, which may be as large as machineReadLimit() (a list
// of twelve million paths and more takes over 1 GB). Throws Error("Datei %s kann nicht geöffnet
// werden") when the file cannot be read.
void loadFileList(const std::string& path, PathList& out);

// Writes every line followed by CR LF (an empty list gives an empty file), replacing the file
// atomically. Throws Error("Datei %s kann nicht erstellt werden"); the old file stays. A line
// holding CR, LF or NUL could not be read back as one line, so the save refuses it with the same
// message, followed by ': der Pfad "..." enthält einen Zeilenumbruch oder ein NUL-Zeichen'.
void saveFileList(const std::string& path, const PathList& list);

// Adds `path` to the filelist.txt at `listPath` as it is on disk, under the library folder's lock,
// so that processes adding at once lose none of each other's lines: the list is read afresh and,
// unless a line names `path` already (`same` decides, e.g. equal without regard to case), saved
// with `path` appended. A missing file is made from `fallback` and `path`. Returns true when the
// file was written. Throws Error("Datei %s kann nicht geöffnet werden") when the list cannot be
// read and Error("Datei %s kann nicht erstellt werden") when it cannot be saved; it stays as it
// was.
bool addToFileList(const std::string& listPath,
                   const std::string& path,
                   const PathList& fallback,
                   const std::function<bool(std::string_view line, std::string_view path)>& same);

}  // namespace dsl
