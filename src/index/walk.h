#pragma once

#include "index/path_list.h"
#include "platform/datetime.h"

#include <string>

namespace dsl {

struct LibraryIndex;

// Appends the path of every file below `folder` (which ends with the separator), depth first:
// a subfolder's files come right where the walk meets the subfolder. Names of one folder are
// taken in byte order, so the list is the same on every machine. Hidden files are included; a
// missing or unreadable folder adds nothing. Paths keep the case the file system gives them.
// A link to a file is listed like a file; a link to a folder is walked, but no folder is ever
// walked twice. `mask` "*" matches every name.
void ScanDir(const std::string& folder, const std::string& mask, PathList& list);

// Refresh without the window: a new walk of AppDir, saved to FilelistPath, then FileList and
// FileNames replaced and Statistic/LastRefresh written. When the save fails, throws its error
// and leaves FileList, FileNames and LastRefresh as they were.
void refreshFileList(LibraryIndex& index, const NowText& now);

}  // namespace dsl
