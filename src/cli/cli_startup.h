#pragma once

// The window's start-up, run by every datenblatt-cli command before its own work.

#include "cli/commands.h"
#include "index/startup_load.h"

namespace dsl {
struct LibraryIndex;
}  // namespace dsl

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
bool startLibrary(const Context& ctx, LibraryIndex& index, StartupReport* report = nullptr);

}  // namespace dsl::cli
