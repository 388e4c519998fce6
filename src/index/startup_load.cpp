#include "index/startup_load.h"

#include "index/component_ini.h"
#include "index/config.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <limits>
#include <memory>

namespace dsl {

namespace {

std::int32_t asStatistic(std::size_t n)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Error("Integerüberlauf");
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace

StartupCounts loadIndexAtStartup(LibraryIndex& index, const std::string& appDir, const NowText& now)
{
    StartupCounts counts;

    // The folder: an empty index, its paths and its configuration.
    index.Entries.clear();
    index.ExcludeExpr = Regex();
    index.AppDir = appDir;
    if (index.AppDir.empty() || index.AppDir.back() != kPathSeparator) {
        index.AppDir += kPathSeparator;
    }
    index.FilelistPath = index.AppDir + kFilelistName;
    index.PinoutCount = 0;
    index.PdfCount = 0;
    index.Config = std::make_unique<IniProfile>(index.AppDir + config::kFileName, index.collator);
    IniProfile& cfg = *index.Config;

    // A phase that fails leaves the exclusion pattern unloaded; every search that reaches it then
    // reports this start-up error again.
    try {
        // The configuration: the exclusion pattern and the start time. The pattern read before the Exclude
        // rule is the one used for this run, so the first start of a new library excludes only component INI
        // files.
        index.ExcludePattern = cfg.readString(config::kExclude, config::kPattern, config::kDefaultPattern);
        cfg.writeString(config::kStatistic, config::kLastStart, now());
        if (!cfg.sectionHasKeys(config::kExclude)) {
            cfg.writeString(config::kExclude, config::kPattern, config::kWrittenPattern);
        }

        // The file list: from filelist.txt, or from a walk that is then saved.
        index.FileList.clear();
        index.FileNames.clear();
        if (isFile(index.FilelistPath)) {
            loadFileList(index.FilelistPath, index.FileList);
        } else {
            ScanDir(index.AppDir, "*", index.FileList);
            saveFileList(index.FilelistPath, index.FileList);
            cfg.writeString(config::kStatistic, config::kLastRefresh, now());
        }

        // The file names and their count.
        index.FileNames.rebuildFromList();
        cfg.writeInteger(config::kStatistic, config::kFilesInFileList, asStatistic(index.FileList.size()));

        // The entries: every component INI file, in list order, repeats and missing files included.
        for (std::size_t i = 0; i < index.FileList.size(); ++i) {
            // The suffix test ignores case, so the lowered line answers it.
            if (isComponentIniPath(index.FileList.lower(i))) {
                LoadIniFile(index, index.FileList.path(i));
                ++counts.iniFiles;
            }
        }

        // The statistics: the four counters in this order, in one replacement of the file (the same
        // content as four writes, with one flush to disk instead of four).
        cfg.writeStrings(
            config::kStatistic,
            {{config::kIniFiles, std::to_string(asStatistic(static_cast<std::size_t>(counts.iniFiles)))},
             {config::kEntriesInIniFiles, std::to_string(asStatistic(index.Entries.size()))},
             {config::kPdfInIniFiles, std::to_string(index.PdfCount)},
             {config::kPinoutInIniFiles, std::to_string(index.PinoutCount)}});
    } catch (const Error& e) {
        index.ExcludeExpr.setUnusable(e.what());
        throw;
    }

    // The exclusion pattern, compiled last; a pattern that does not compile keeps raising at every search.
    index.ExcludeExpr.setExpression(index.ExcludePattern);
    index.ExcludeExpr.setIgnoreCase(true);
    index.ExcludeExpr.compile();
    return counts;
}

}  // namespace dsl
