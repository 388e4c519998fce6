#pragma once

// An INI file's section names in file order, repeats included, exactly as they stand between
// "[" and "]".

#include "platform/ini_memory.h"

#include <string>
#include <vector>

namespace dsl::test {

inline std::vector<std::string> sectionNames(const IniMemory& ini)
{
    std::vector<std::string> names;
    names.reserve(ini.sectionCount());
    for (std::size_t i = 0; i < ini.sectionCount(); ++i) {
        names.push_back(ini.sectionName(i));
    }
    return names;
}

}  // namespace dsl::test
