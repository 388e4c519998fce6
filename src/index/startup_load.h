#pragma once

#include "index/walk_control.h"
#include "platform/datetime.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace dsl {

struct LibraryIndex;

struct StartupCounts
{
    long long iniFiles = 0;  // FileList lines naming a component INI file, existing or not
    // Component INI files that exist but could not be read, in list order; their entries are
    // missing, all others are loaded.
    std::vector<std::string> unreadableIniFiles;
    // filelist.txt named files outside the library folder (a moved or copied library, or a list
    // from another system), so the tree was walked anew and the list saved.
    bool fileListRewalked = false;
    // The tree was walked at the start (no filelist.txt, or fileListRewalked): the list is the
    // tree as it is now.
    bool walked = false;
    // The folder may not be written by this user (a share or a medium), or a write of the start
    // failed (writeFailure): nothing more was written, a walked list was not saved.
    bool readOnly = false;
    // The message of the write that failed (a full disk, a configuration owned by another user);
    // empty when none did.
    std::string writeFailure;
    // Names the start-up walk left out because they hold a line break (lineBreakNamesMessage).
    std::size_t lineBreakNames = 0;
    // Links the start-up walk left out because they lead out of the library
    // (outsideLinksMessage).
    std::vector<std::string> outsideLinks;
};

// How far a start-up load running on another thread has come, for a window that shows it:
// the files a first start's walk has found so far, then the lines of the file list once it is
// read or walked, then the entries loaded so far.
struct StartupProgress
{
    WalkControl walk;
    std::atomic<std::size_t> files{0};
    std::atomic<std::size_t> entries{0};
};

// "Der Ordner %s ist schreibgeschützt. ...": the one message of a read-only library.
std::string readOnlyMessage(const std::string& folder);

// The one message of a start that loaded read-only: readOnlyMessage(folder), or for a write that
// failed its message followed by "; die Bibliothek wird nur gelesen: ...".
std::string readOnlyMessage(const StartupCounts& counts, const std::string& folder);

// "Der Ordner %s existiert nicht." for the library folder `folder` (trailing separator dropped).
std::string folderMissingMessage(const std::string& folder);

// One message for the component INI files that could not be read: their count and the first
// five paths, one per line. Empty when `paths` is.
std::string unreadableIniMessage(const std::vector<std::string>& paths);

// The window's start-up loading of the index of `appDir` (trailing separator optional), in this
// order: Config for datasheet_config.ini; ExcludePattern read (default "_k\.ini$"); LastStart
// written; Exclude/Pattern := "(_k\.ini$)|(~$)" written only when the Exclude section holds no
// key (ExcludePattern keeps what was read); FileList read from filelist.txt when a file is there,
// otherwise walked, saved and LastRefresh written (also when the list read names files outside
// `appDir`: counts.fileListRewalked); FileNames; FilesInFileList; every line naming a component
// INI file loaded by LoadIniFile and counted (one that cannot be read is listed in
// counts.unreadableIniFiles and the loading goes on); Ini_Files, EntriesInIniFiles,
// PdfInIniFiles, PinoutInIniFiles written; ExcludeExpr compiled case-insensitive last. `now`
// gives the date and time texts.
//
// Before the configuration, filelist.txt and each component INI file are read, what a write of
// theirs cut off by a crash left behind is repaired (recoverInterruptedWrite).
//
// In a folder this user may not write, or with `readOnly` (a folder of the system or of the
// installation, which this user may write but must not), the same without any of the writes and
// repairs; counts.readOnly then holds. A write that fails (a full disk, a configuration owned by
// another user) makes the rest of the start so, with counts.writeFailure set, instead of
// stopping it: the library is loaded and searchable.
//
// Throws the error of the failing step and does no later step; what was loaded before it stays
// in `index` (ExcludeExpr then stays without expression and raises at every test):
//   "Der Ordner %s existiert nicht."           `appDir` is no folder (nothing is written);
//   "Datei %s kann nicht geöffnet werden"      filelist.txt cannot be read;
//   the pattern engine's message               ExcludePattern does not compile.
//
// `progress`, when given, is updated as the loading goes on (any thread may read it).
StartupCounts loadIndexAtStartup(LibraryIndex& index,
                                 const std::string& appDir,
                                 const NowText& now,
                                 StartupProgress* progress = nullptr,
                                 bool readOnly = false);

}  // namespace dsl
