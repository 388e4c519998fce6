/*
 * Runs a library session for the shell and turns its events into plain return values and messages.
 * The session's handler appends events to a list under a mutex; waitFor() takes the wanted one out
 * once the jobs are done. start() loads the library this way: a load error ends it, lesser
 * troubles become warnings.
 */
#include "cli/cli_startup.h"

#include "index/library_index.h"
#include "index/walk.h"
#include "platform/datetime.h"
#include "platform/error.h"

#include <chrono>
#include <exception>

namespace dsl::cli {

namespace {

SessionOptions cliOptions(const Context& ctx)
{
    SessionOptions options;
    options.readOnly = ctx.readOnly;
    return options;
}

}  // namespace

CliLibrary::CliLibrary(const Context& ctx)
    : m_dir(ctx.dir)
    , m_session(ctx.dir, cliOptions(ctx), [this](SessionEvent event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    })
{}

SessionEvent CliLibrary::waitFor(SessionEventKind kind)
{
    // Wait before locking: the handler needs the same mutex, so a job reporting from another
    // thread would block if it were held here.
    m_session.waitForJobs();
    std::lock_guard lock(m_mutex);
    // Newest first: of two events of this kind the later is returned, and clear() drops the rest,
    // other kinds included.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->kind == kind) {
            SessionEvent found = std::move(*it);
            m_events.clear();
            return found;
        }
    }
    SessionEvent none;
    none.kind = kind;
    none.error = "kein Ergebnis";
    return none;
}

bool CliLibrary::start(StartupReport* report)
{
    const auto start = std::chrono::steady_clock::now();
    m_session.load();
    const SessionEvent loaded = waitFor(SessionEventKind::Loaded);
    // Also true when no Loaded event came, since waitFor() then fills in an error; the report
    // stays untouched.
    if (!loaded.error.empty()) {
        reportError(loaded.error);
        return false;
    }
    const StartupCounts& counts = loaded.counts;
    // What the window says in a message, the shell gets on stderr; the command goes on with
    // what could be read, as the window does.
    if (counts.readOnly) {
        reportWarning(readOnlyMessage(counts, m_dir));
    }
    if (!counts.unreadableIniFiles.empty()) {
        reportWarning(unreadableIniMessage(counts.unreadableIniFiles));
    }
    if (!counts.outsideLinks.empty()) {
        reportWarning(outsideLinksMessage(counts.outsideLinks));
    }
    if (report != nullptr) {
        report->counts = counts;
        // A loadMs of 0 counts as measured; only a negative one falls back to the time since
        // start() began.
        report->elapsedMs = loaded.loadMs >= 0 ? loaded.loadMs
                                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - start)
                                                     .count();
    }
    return true;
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
