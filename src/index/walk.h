#pragma once

#include "index/path_list.h"
#include "platform/datetime.h"

#include <functional>
#include <string>
#include <thread>

namespace dsl {

struct LibraryIndex;

// Appends the path of every file below `folder` (which ends with the separator), depth first:
// a subfolder's files come right where the walk meets the subfolder. Names of one folder are
// taken in byte order, so the list is the same on every machine. Hidden files are included; a
// missing or unreadable folder adds nothing. Paths keep the case the file system gives them
// (the searches use PathList's lowered twin). A link to a file is listed like a file, a link that
// points nowhere too; a link to a folder is walked, but no folder (by device and inode) is ever
// walked twice: the first place in walk order wins, and a link back up the tree adds nothing.
// `mask` is a shell pattern applied to every name, subfolders' too; "*" matches every name.
// A name holding CR or LF is left out (a folder with everything below it): filelist.txt could
// not hold it as one line. The side files of the program's writes (isSideFileName) are left out.
void ScanDir(const std::string& folder, const std::string& mask, PathList& list);

// ScanDir with `readers` folders read at once (1: one thread). The result does not depend on it.
// Returns how many names were left out for a line break.
std::size_t
scanDirWithReaders(const std::string& folder, const std::string& mask, PathList& list, unsigned readers);

// "... enthalten einen Zeilenumbruch und fehlen in der Dateiliste ..." for `count` names left out
// by a walk; empty for 0.
std::string lineBreakNamesMessage(std::size_t count);

// How many folders ScanDir reads at once: the number of cores, at most 16.
unsigned defaultWalkReaders();

// Refresh without the window: a new walk of AppDir, saved to FilelistPath, then FileList and
// FileNames replaced and Statistic/LastRefresh written. When the save fails, throws its error
// and leaves FileList, FileNames and LastRefresh as they were. Returns how many names the walk
// left out for a line break (lineBreakNamesMessage).
std::size_t refreshFileList(LibraryIndex& index, const NowText& now);

namespace detail {

// Starts a thread that runs `body`, as std::thread does: throws std::system_error when the
// system starts no more threads (the process limit of `ulimit -u`, little memory). The walk's
// readers and the search's work pool start their threads here and go on with those that started.
std::thread startThread(std::function<void()> body);

}  // namespace detail

namespace testing {

// A test seam: when set, startThread asks it before each start and, when it returns true, fails
// that start as std::thread does when the system has no thread left. Pass nullptr to remove it.
void setThreadStartFault(std::function<bool()> fault);

}  // namespace testing

}  // namespace dsl
