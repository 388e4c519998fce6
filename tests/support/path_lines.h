#pragma once

// A path list's lines as plain strings, real case restored, so tests compare whole lists.

#include "index/path_list.h"

#include <string>
#include <vector>

namespace dsl::test {

inline std::vector<std::string> pathLines(const PathList& list)
{
    std::vector<std::string> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back(list.path(i));
    }
    return out;
}

}  // namespace dsl::test
