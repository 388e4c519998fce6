#pragma once

// Paths with their links resolved: where a file really is, for the checks that keep the
// program's writes inside its library folder.

#include <string>

namespace dsl {

// The canonical form of `path` (links resolved, no "." or ".."): of its longest existing
// leading folder, with the rest appended as written; `path` itself when nothing of it exists.
// A path that exists keeps no trailing separator; one whose end does not exist keeps it as
// written.
std::string resolvedPath(const std::string& path);

// True when `path` lies in `folder` (trailing separator optional) or below it, both resolved:
// a link inside the folder that points out of it leads out. Both should be absolute.
bool liesInsideFolder(const std::string& path, const std::string& folder);

}  // namespace dsl
