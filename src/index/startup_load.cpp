#include "index/startup_load.h"

#include "index/component_ini.h"
#include "index/config.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/real_path.h"
#include "platform/text.h"

#include <functional>
#include <limits>
#include <memory>

#include <unistd.h>

namespace dsl {

namespace {

std::int32_t asStatistic(std::size_t n)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Error("Integerüberlauf");
    }
    return static_cast<std::int32_t>(n);
}

std::string withoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == kPathSeparator) {
        folder.pop_back();
    }
    return folder;
}

bool startsWithFolder(std::string_view path, std::string_view folder)
{
    return path.size() >= folder.size() && path.substr(0, folder.size()) == folder;
}

// Whether every line of `list` lies inside `folder` (trailing separator), links resolved on
// both sides. The lines share one folder part (at the least "/" for absolute paths); only it is
// resolved, so a list of a million lines costs one pass over its lowered pool and two
// realpath calls. A line that is not an absolute path (a list brought over from another
// system, "C:\..." lines) lies in no folder.
bool listLiesInside(const PathList& list, const std::string& folder)
{
    // The longest lowered prefix of all lines, then the real bytes of that much of the first. An
    // empty line names no file, inside or out.
    std::size_t first = 0;
    while (first < list.size() && list.lower(first).empty()) {
        ++first;
    }
    if (first == list.size()) {
        return true;
    }
    std::string_view shared = list.lower(first);
    for (std::size_t i = first + 1; i < list.size() && !shared.empty(); ++i) {
        const std::string_view line = list.lower(i);
        if (line.empty()) {
            continue;
        }
        std::size_t n = 0;
        const std::size_t most = std::min(shared.size(), line.size());
        while (n < most && shared[n] == line[n]) {
            ++n;
        }
        shared = shared.substr(0, n);
    }
    const std::size_t cut = shared.rfind(kPathSeparator);
    if (cut == std::string_view::npos || shared.front() != kPathSeparator) {
        return false;
    }
    // Lines whose folders differ only in case share a lowered prefix; the first names the real one.
    const std::string sharedFolder = list.path(first).substr(0, cut + 1);
    if (startsWithFolder(sharedFolder, folder)) {
        return true;
    }
    std::string real = resolvedPath(folder);
    if (real.back() != kPathSeparator) {
        real += kPathSeparator;
    }
    std::string realShared = resolvedPath(sharedFolder);
    if (realShared.back() != kPathSeparator) {
        realShared += kPathSeparator;
    }
    return startsWithFolder(realShared, real);
}

}  // namespace

std::string folderMissingMessage(const std::string& folder)
{
    return "Der Ordner " + withoutTrailingSeparator(folder) + " existiert nicht.";
}

std::string readOnlyMessage(const std::string& folder)
{
    return "Der Ordner " + withoutTrailingSeparator(folder)
           + " ist schreibgeschützt. Die Bibliothek wird nur gelesen: Bearbeiten und Refresh sind nicht "
             "möglich.";
}

std::string readOnlyMessage(const StartupCounts& counts, const std::string& folder)
{
    if (counts.writeFailure.empty()) {
        return readOnlyMessage(folder);
    }
    return counts.writeFailure
           + "; die Bibliothek wird nur gelesen: Bearbeiten und Refresh sind nicht möglich.";
}

std::string unreadableIniMessage(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return {};
    }
    // Enough to find the files; a library where hundreds fail (a permission on a whole folder)
    // must not give a box taller than the screen.
    constexpr std::size_t kShownFiles = 5;
    std::string message =
        paths.size() == 1
            ? std::string("Eine Komponentendatei kann nicht gelesen werden; ihre Einträge fehlen:")
            : std::to_string(paths.size())
                  + " Komponentendateien können nicht gelesen werden; ihre Einträge fehlen:";
    for (std::size_t i = 0; i < paths.size() && i < kShownFiles; ++i) {
        message += "\n" + paths[i];
    }
    if (paths.size() > kShownFiles) {
        message += "\nund " + std::to_string(paths.size() - kShownFiles) + " weitere.";
    }
    return message;
}

StartupCounts loadIndexAtStartup(LibraryIndex& index,
                                 const std::string& appDir,
                                 const NowText& now,
                                 StartupProgress* progress,
                                 bool readOnly)
{
    StartupCounts counts;

    // The folder: an empty index, its paths and its configuration.
    index.Entries.clear();
    index.ExcludeExpr = Regex();
    index.AppDir = withTrailingSeparator(appDir);
    index.FilelistPath = index.AppDir + kFilelistName;
    index.PinoutCount = 0;
    index.PdfCount = 0;
    index.Config = std::make_unique<IniProfile>(index.AppDir + config::kFileName, index.collator);
    IniProfile& cfg = *index.Config;
    // Without its folder every write below would fail with a message about some file in it.
    if (!isDirectory(index.AppDir)) {
        const std::string message = folderMissingMessage(index.AppDir);
        index.ExcludeExpr.setUnusable(message);
        throw Error(message);
    }
    // A library on a read-only share or medium is loaded as far as reading goes; the start-up's
    // own writes (configuration, a new filelist.txt) are left out instead of failing.
    counts.readOnly = readOnly || ::access(index.AppDir.c_str(), W_OK) != 0;
    // A write that fails (a full disk, a configuration owned by another user) makes the rest of
    // the start read-only, as an unwritable folder does: the library is loaded and searchable.
    const auto write = [&](const std::function<void()>& step) {
        if (counts.readOnly) {
            return;
        }
        try {
            step();
        } catch (const Error& e) {
            counts.readOnly = true;
            counts.writeFailure = e.what();
        }
    };

    // A phase that fails leaves the exclusion pattern unloaded; every search that reaches it then
    // reports this start-up error again.
    try {
        // A save cut off by a crash or a kill left a side file: finished or undone before
        // anything is read.
        if (!counts.readOnly) {
            recoverInterruptedWrite(cfg.path());
            recoverInterruptedWrite(index.FilelistPath);
        }
        // The configuration: the exclusion pattern and the start time. The pattern read before the Exclude
        // rule is the one used for this run, so the first start of a new library excludes only component INI
        // files.
        index.ExcludePattern = cfg.readString(config::kExclude, config::kPattern, config::kDefaultPattern);
        write([&] {
            cfg.writeString(config::kStatistic, config::kLastStart, now());
        });
        write([&] {
            if (!cfg.sectionHasKeys(config::kExclude)) {
                cfg.writeString(config::kExclude, config::kPattern, config::kWrittenPattern);
            }
        });

        // The file list: from filelist.txt, or from a walk that is then saved.
        index.FileList.clear();
        index.FileNames.clear();
        if (isFile(index.FilelistPath)) {
            loadFileList(index.FilelistPath, index.FileList);
        }
        // A list of another folder (the library was moved or copied, or comes from another system)
        // would show that folder's files and send edits into its INI files: walk anew instead.
        if (!index.FileList.empty() && !listLiesInside(index.FileList, index.AppDir)) {
            index.FileList.clear();
            counts.fileListRewalked = true;
        }
        if (index.FileList.empty() && (counts.fileListRewalked || !isFile(index.FilelistPath))) {
            counts.walked = true;
            counts.lineBreakNames = scanDirWithReaders(index.AppDir,
                                                       "*",
                                                       index.FileList,
                                                       defaultWalkReaders(),
                                                       progress != nullptr ? &progress->walk : nullptr,
                                                       &counts.outsideLinks);
            write([&] {
                saveFileList(index.FilelistPath, index.FileList);
                cfg.writeString(config::kStatistic, config::kLastRefresh, now());
            });
        }

        // The file names and their count.
        index.FileNames.rebuildFromList();
        if (progress != nullptr) {
            progress->files.store(index.FileList.size(), std::memory_order_relaxed);
        }
        const std::int32_t files = asStatistic(index.FileList.size());
        write([&] {
            cfg.writeInteger(config::kStatistic, config::kFilesInFileList, files);
        });

        // The entries: every component INI file, in list order, repeats and missing files included.
        for (std::size_t i = 0; i < index.FileList.size(); ++i) {
            // The suffix test ignores case, so the lowered line answers it.
            // A line that is no absolute path (a list made elsewhere, or one split by a name with
            // a line break) would be read from, and edited in, the process's working folder.
            if (isComponentIniPath(index.FileList.lower(i)) && isAbsolutePath(index.FileList.lower(i))) {
                std::string path = index.FileList.path(i);
                // One file that cannot be read must not cost the entries of all the others.
                try {
                    if (!counts.readOnly) {
                        recoverInterruptedWrite(path);
                    }
                    LoadIniFile(index, path);
                } catch (const Error&) {
                    counts.unreadableIniFiles.push_back(std::move(path));
                }
                ++counts.iniFiles;
                if (progress != nullptr) {
                    progress->entries.store(index.Entries.size(), std::memory_order_relaxed);
                }
            }
        }

        // The statistics: the four counters in this order, in one replacement of the file (the same
        // content as four writes, with one flush to disk instead of four).
        const std::int32_t iniFiles = asStatistic(static_cast<std::size_t>(counts.iniFiles));
        const std::int32_t entries = asStatistic(index.Entries.size());
        write([&] {
            cfg.writeStrings(config::kStatistic,
                             {{config::kIniFiles, std::to_string(iniFiles)},
                              {config::kEntriesInIniFiles, std::to_string(entries)},
                              {config::kPdfInIniFiles, std::to_string(index.PdfCount)},
                              {config::kPinoutInIniFiles, std::to_string(index.PinoutCount)}});
        });
    } catch (const Error& e) {
        index.ExcludeExpr.setUnusable(e.what());
        throw;
    }

    // The exclusion pattern, compiled last; a pattern that does not compile keeps raising at every search.
    index.ExcludeExpr = exclusionExpression(index.ExcludePattern);
    index.ExcludeExpr.compile();
    return counts;
}

}  // namespace dsl
