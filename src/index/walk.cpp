#include "index/walk.h"

#include "index/library_index.h"
#include "platform/error.h"

// Placeholder so the tree builds while the walk is written.
namespace dsl {
void ScanDir(const std::string&, const std::string&, PathList&)
{
    throw Error("walk: not written yet");
}

void refreshFileList(LibraryIndex&, const NowText&)
{
    throw Error("walk: not written yet");
}
}  // namespace dsl
