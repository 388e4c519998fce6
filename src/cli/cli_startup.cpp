#include "cli/cli_startup.h"

#include "index/library_index.h"
#include "index/walk.h"
#include "platform/datetime.h"
#include "platform/error.h"

#include <chrono>
#include <exception>

namespace dsl::cli {

bool startLibrary(const Context& ctx, LibraryIndex& index, StartupReport* report)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        const StartupCounts counts =
            loadIndexAtStartup(index, ctx.dir, currentDateTimeText, nullptr, ctx.readOnly);
        // What the window says in a message, the shell gets on stderr; the command goes on with
        // what could be read, as the window does.
        if (counts.readOnly) {
            reportWarning(readOnlyMessage(counts, ctx.dir));
        }
        if (!counts.unreadableIniFiles.empty()) {
            reportWarning(unreadableIniMessage(counts.unreadableIniFiles));
        }
        if (!counts.outsideLinks.empty()) {
            reportWarning(outsideLinksMessage(counts.outsideLinks));
        }
        if (report != nullptr) {
            report->counts = counts;
            report->elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        }
        return true;
    } catch (const std::exception& e) {
        reportError(dsl::userMessage(e));
        return false;
    }
}

bool refuseWriteToProtected(const Context& ctx)
{
    if (!ctx.readOnly) {
        return false;
    }
    reportError(readOnlyMessage(ctx.dir));
    return true;
}

}  // namespace dsl::cli
