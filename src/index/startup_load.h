#pragma once

#include "platform/datetime.h"

#include <string>

namespace dsl {

struct LibraryIndex;

struct StartupCounts
{
    long long iniFiles = 0;  // FileList lines naming a component INI file, existing or not
};

// The window's start-up loading of the index of `appDir` (trailing separator optional), in this
// order: Config for datasheet_config.ini; ExcludePattern read (default "_k\.ini$"); LastStart
// written; Exclude/Pattern := "(_k\.ini$)|(~$)" written only when the Exclude section holds no
// key (ExcludePattern keeps what was read); FileList read from filelist.txt when a file is there,
// otherwise walked, saved and LastRefresh written; FileNames; FilesInFileList; every line naming
// a component INI file loaded by LoadIniFile and counted; Ini_Files, EntriesInIniFiles,
// PdfInIniFiles, PinoutInIniFiles written; ExcludeExpr compiled case-insensitive last. `now`
// gives the date and time texts.
//
// Throws the error of the failing step and does no later step; what was loaded before it stays
// in `index` (ExcludeExpr then stays without expression and raises at every test):
//   "nach %s kann nicht geschrieben werden"   the configuration cannot be written;
//   "Datei %s kann nicht geöffnet werden"      filelist.txt or a component INI file cannot be read;
//   "Datei %s kann nicht erstellt werden"      filelist.txt cannot be saved after the walk;
//   the pattern engine's message               ExcludePattern does not compile.
StartupCounts loadIndexAtStartup(LibraryIndex& index, const std::string& appDir, const NowText& now);

}  // namespace dsl
