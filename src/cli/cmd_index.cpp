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

// Only loads and counts; takes no arguments.
int runStats(const Context& ctx, const std::vector<std::string>& args)
{
    if (!args.empty()) {
        return usageError("stats erwartet keine Argumente");
    }
    CliLibrary library(ctx);
    StartupReport report;
    if (!library.start(&report)) {
        return 1;
    }
    const std::shared_ptr<const LibrarySnapshot> snapshot = library.snapshot();
    const LibraryIndex& index = snapshot->index();
    // Ini_Files and StartupMs come from the report that start() filled; the other numbers are read
    // from the loaded index.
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
    // Tested before start-up, so a refused command does not load the library first.
    if (refuseWriteToProtected(ctx)) {
        return 1;
    }
    CliLibrary library(ctx);
    if (!library.start()) {
        return 1;
    }
    library.session().refresh();
    // refresh() only asks for the work; this waits for its end. If no such event came, the
    // returned one carries an error, so a missing result ends with status 1 below.
    const SessionEvent refreshed = library.waitFor(SessionEventKind::RefreshFinished);
    if (!refreshed.error.empty()) {
        return reportError(refreshed.error);
    }
    // This remark and the next go to stderr and leave the status at 0; stdout holds nothing but
    // the file count.
    if (refreshed.lineBreakNames != 0) {
        std::cerr << lineBreakNamesMessage(refreshed.lineBreakNames) << '\n';
    }
    if (!refreshed.outsideLinks.empty()) {
        reportWarning(outsideLinksMessage(refreshed.outsideLinks));
    }
    // The snapshot is fetched after the event. One taken before refresh() could still hold the old
    // file list.
    std::cout << library.snapshot()->index().FileList.size() << '\n';
    return 0;
}

}  // namespace dsl::cli
