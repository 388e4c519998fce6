#include "cli/commands.h"

// Placeholder so the tree builds while the command is written.
namespace dsl::cli {
int runEdit(const Context&, const std::vector<std::string>&)
{
    return reportError("not written yet");
}
}  // namespace dsl::cli
