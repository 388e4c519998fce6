#pragma once

// Saving an edited or new component entry: the logic behind the entry dialog, without widgets.

#include <string>

namespace dsl {

// The component INI file to use for `folder` (trailing separator): empty when the folder does
// not exist; else the first "*_k.ini" in it (by byte order of the names), in its own case; else
// folder + "datenblatt_k.ini".
std::string FindIniFile(const std::string& folder);

}  // namespace dsl
