#include "index/component_ini.h"

#include "index/library_index.h"
#include "platform/error.h"

// Placeholder so the tree builds while the loader is written.
namespace dsl {
void LoadIniFile(LibraryIndex&, const std::string&)
{
    throw Error("component ini: not written yet");
}
}  // namespace dsl
