#include "index/startup_load.h"

#include "index/library_index.h"
#include "platform/error.h"

// Placeholder so the tree builds while the start-up is written.
namespace dsl {
StartupCounts loadIndexAtStartup(LibraryIndex&, const std::string&, const NowText&)
{
    throw Error("startup: not written yet");
}
}  // namespace dsl
