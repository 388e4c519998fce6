#pragma once

#include "platform/datetime.h"

#include <string>

namespace dsl {

struct LibraryIndex;

struct StartupCounts
{
    long long iniFiles = 0;  // FileList lines naming a component INI file, existing or not
};

// The window's start-up loading of the index of `appDir` (trailing separator optional): the
// configuration, LastStart, the Exclude rule, filelist.txt read or walked and saved, FileNames,
// every component INI file loaded, the statistics and ExcludeExpr compiled last. Throws the
// error of the failing step; what was loaded before it stays in `index`.
StartupCounts loadIndexAtStartup(LibraryIndex& index, const std::string& appDir, const NowText& now);

}  // namespace dsl
