#include "edit/edit_entry.h"

// Placeholder so the tree builds while editing is written.
namespace dsl {
std::string FindIniFile(const std::string& folder)
{
    return folder;
}
}  // namespace dsl
