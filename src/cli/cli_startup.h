#pragma once

// The window's start-up, run by every datenblatt-cli command before its own work.

#include "cli/commands.h"
#include "index/startup_load.h"
#include "session/library_session.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dsl::cli {

struct StartupReport
{
    StartupCounts counts;
    long long elapsedMs = 0;  // wall-clock time of the whole start-up, in milliseconds
};

// Builds the index of ctx.dir exactly as the window does at start (same files written, dates in
// the user's format). On a start-up error prints it to stderr as the error box shows it and
// returns false; `index` then holds what was loaded before the failing step, as in the window
// (a missing folder: "Der Ordner %s existiert nicht."). A read-only library and component INI
// files that could not be read are warned about on stderr ("Warnung: " and the window's
// message), and it returns true: the index holds all that could be read.
//
// The command then works on the session's snapshot (its index and searcher belong to the
// command's thread) and asks the session for changes (Refresh, saved entries), as the window does.
class CliLibrary
{
public:
    explicit CliLibrary(const Context& ctx);

    bool start(StartupReport* report = nullptr);

    std::shared_ptr<const LibrarySnapshot> snapshot() const { return m_session.snapshot(); }

    LibrarySession& session() { return m_session; }

    // Waits for the jobs asked for so far and returns the last event of `kind` they sent (an
    // event of that kind with "kein Ergebnis" as its error when none came).
    SessionEvent waitFor(SessionEventKind kind);

private:
    std::string m_dir;
    std::mutex m_mutex;
    std::vector<SessionEvent> m_events;  // under m_mutex
    LibrarySession m_session;
};

}  // namespace dsl::cli
