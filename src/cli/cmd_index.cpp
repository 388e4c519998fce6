#include "cli/commands.h"

// Placeholder so the tree builds while the command is written.
namespace dsl::cli {
int runStats(const Context&, const std::vector<std::string>&)
{
    return reportError("not written yet");
}

int runRefresh(const Context&, const std::vector<std::string>&)
{
    return reportError("not written yet");
}
}  // namespace dsl::cli
