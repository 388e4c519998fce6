/*
 * Runs the shared index load for the commands and turns whatever it throws into a message on
 * stderr and a false result, so a caller only has to test the return value before it uses the
 * index.
 */
#include "cli/cli_startup.h"

#include "index/library_index.h"
#include "platform/datetime.h"
#include "platform/error.h"

#include <chrono>
#include <exception>

namespace dsl::cli {

bool startLibrary(const Context& ctx, LibraryIndex& index, StartupReport* report)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        const StartupCounts counts = loadIndexAtStartup(index, ctx.dir, currentDateTimeText);
        if (report != nullptr) {
            report->counts = counts;
            // Taken after the load has returned, so a start-up that throws leaves the caller's
            // report untouched.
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

}  // namespace dsl::cli
