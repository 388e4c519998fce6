// datenblatt-cli stats and refresh: the window's start-up and its Refresh button.

#include "cli/cli_startup.h"
#include "cli/commands.h"
#include "index/library_index.h"
#include "index/walk.h"
#include "platform/datetime.h"
#include "platform/error.h"

#include <exception>
#include <iostream>

namespace dsl::cli {

int runStats(const Context& ctx, const std::vector<std::string>& args)
{
    if (!args.empty()) {
        return usageError("stats erwartet keine Argumente");
    }
    LibraryIndex index;
    StartupReport report;
    if (!startLibrary(ctx, index, &report)) {
        return 1;
    }
    std::cout << "FilesInFileList=" << index.FileList.size() << '\n'
              << "Ini_Files=" << report.counts.iniFiles << '\n'
              << "EntriesInIniFiles=" << index.Entries.size() << '\n'
              << "PdfInIniFiles=" << index.PdfCount << '\n'
              << "PinoutInIniFiles=" << index.PinoutCount << '\n'
              << "StartupMs=" << report.elapsedMs << '\n';
    return 0;
}

int runRefresh(const Context& ctx, const std::vector<std::string>& args)
{
    if (!args.empty()) {
        return usageError("refresh erwartet keine Argumente");
    }
    if (refuseWriteToProtected(ctx)) {
        return 1;
    }
    LibraryIndex index;
    if (!startLibrary(ctx, index)) {
        return 1;
    }
    try {
        std::vector<std::string> outsideLinks;
        const std::size_t lineBreakNames = refreshFileList(index, currentDateTimeText, &outsideLinks);
        if (lineBreakNames != 0) {
            std::cerr << lineBreakNamesMessage(lineBreakNames) << '\n';
        }
        if (!outsideLinks.empty()) {
            reportWarning(outsideLinksMessage(outsideLinks));
        }
    } catch (const std::exception& e) {
        return reportError(dsl::userMessage(e));
    }
    std::cout << index.FileList.size() << '\n';
    return 0;
}

}  // namespace dsl::cli
