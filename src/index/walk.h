#pragma once

#include "index/path_list.h"
#include "index/walk_control.h"
#include "platform/datetime.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dsl {

struct LibraryIndex;

// Appends the path of every file below `folder` (which ends with the separator), depth first:
// a subfolder's files come right where the walk meets the subfolder. Names of one folder are
// taken in byte order, so the list is the same on every machine. Hidden files are included; a
// missing or unreadable folder adds nothing. Paths keep the case the file system gives them
// (the searches use PathList's lowered twin). A link to a file is listed like a file, a link that
// points nowhere too; a link to a folder is walked, but no folder (by device and inode) is ever
// walked twice: the first place in walk order wins, and a link back up the tree adds nothing.
// A link whose target, links resolved, lies outside `folder` is neither listed nor walked.
// `mask` is a shell pattern applied to every name, subfolders' too; "*" matches every name.
// A name holding CR or LF is left out (a folder with everything below it): filelist.txt could
// not hold it as one line. The side files of the program's writes (isSideFileName) are left out.
void ScanDir(const std::string& folder, const std::string& mask, PathList& list);

// ScanDir with `readers` folders read at once (1: one thread). The result does not depend on it.
// With `control`, the walk counts its files there and ends early once control->stop is set.
// Returns how many names were left out for a line break; `outsideLinks`, when given, receives
// the paths of the links left out because they lead out of `folder`, sorted.
std::size_t scanDirWithReaders(const std::string& folder,
                               const std::string& mask,
                               PathList& list,
                               unsigned readers,
                               WalkControl* control = nullptr,
                               std::vector<std::string>* outsideLinks = nullptr);

// One message for the links a walk left out because they lead out of the library: their count
// and the first five paths, one per line. Empty when `links` is.
std::string outsideLinksMessage(const std::vector<std::string>& links);

// "... enthalten einen Zeilenumbruch und fehlen in der Dateiliste ..." for `count` names left out
// by a walk; empty for 0.
std::string lineBreakNamesMessage(std::size_t count);

// How many folders ScanDir reads at once: the number of cores, at most 16.
unsigned defaultWalkReaders();

// Refresh without the window: a new walk of AppDir, saved to FilelistPath, then FileList and
// FileNames replaced and Statistic/LastRefresh written. When the save fails, throws its error
// and leaves FileList, FileNames and LastRefresh as they were. Returns how many names the walk
// left out for a line break (lineBreakNamesMessage); `outsideLinks` as for scanDirWithReaders.
std::size_t
refreshFileList(LibraryIndex& index, const NowText& now, std::vector<std::string>* outsideLinks = nullptr);

// The save of a Refresh: under the folder's lock, with the component INI files that another
// process added to filelist.txt meanwhile kept, `fresh` is saved. Reads only AppDir and
// FilelistPath of `index`, so a worker thread may run it while the window uses the rest.
// Throws the save's error.
void saveRefreshedList(const LibraryIndex& index, PathList& fresh);

// The end of a Refresh whose walk and save were done elsewhere (a worker thread): FileList
// takes the lines of `fresh` in one step (`fresh` gets the old ones), FileNames is rebuilt and
// Statistic/LastRefresh written.
void adoptRefreshedList(LibraryIndex& index, PathList& fresh, const NowText& now);

namespace detail {

// True when `path` is a symbolic link whose target, links resolved, lies outside the folder
// `realRoot` (resolved, without trailing separator): the walk, the watch and the full text leave
// such a link out. False for anything that is no link, and for a link that points nowhere.
bool linkLeadsOutside(const std::string& path, const std::string& realRoot);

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
