#pragma once

// datenblatt-cli's commands. Each returns the process exit status and writes bytes as they are.

#include <string>
#include <vector>

namespace dsl::cli {

struct Context
{
    std::string dir;  // the library folder, with trailing separator
    // A folder of the system or of the installation (the installed demo): loaded without any
    // write, and Refresh and edits are refused with the read-only message.
    bool readOnly = false;
};

// Refuses a command that writes into a protected library (ctx.readOnly): prints the read-only
// message and returns true; false when the command may go on.
bool refuseWriteToProtected(const Context& ctx);

int runStats(const Context& ctx, const std::vector<std::string>& args);
int runRefresh(const Context& ctx, const std::vector<std::string>& args);
int runSearch(const Context& ctx, const std::vector<std::string>& args);
int runBench(const Context& ctx, const std::vector<std::string>& args);
int runEdit(const Context& ctx, const std::vector<std::string>& args);
int runFulltext(const Context& ctx, const std::vector<std::string>& args);

// Prints the full-text hits of `text` as V lines (V, path, page, snippet), when the library has
// a full-text index. Throws Error when the index exists but cannot be read.
void printFulltextLines(const Context& ctx, const std::string& text);

// Prints `message` to stderr as the error box would show it (full-stop rule), returns 1.
int reportError(const std::string& message);

// Prints `message` to stderr as a warning: something the command goes on without.
void reportWarning(const std::string& message);

// Prints a usage error and the hint to --help, returns 2.
int usageError(const std::string& message);

}  // namespace dsl::cli
